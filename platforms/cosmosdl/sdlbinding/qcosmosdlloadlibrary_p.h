// The Windows-host loader's pieces that its tests reach directly.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace QCOSMOSDL_NAMESPACE {

// Copies an archive member into the SDL library cache and returns the cache file's path, or an
// empty string with *error set.
QString qcosmosdlExtractLibrary(const QString &member, QString *error);
// The same with the temporary file's random part given, and a step run between writing the
// cache file and reading it back before it is handed out.
QString qcosmosdlExtractLibrary(const QString &member, QString *error, quint32 random,
                                const std::function<void()> &written = {});

// The SDL functions the Windows-host build calls, listed when it is built: a library lacking one
// of them is refused.
QStringList qcosmosdlRequiredSdlFunctions();

} // namespace QCOSMOSDL_NAMESPACE
