/*
 * Registers fonts with the toolkit's FreeType database and, on a Windows host, adds the font files
 * in the system's own folder, whose family names then decide the default font.
 */
#include "qcosmosdlfontdatabase.h"
#include "qcosmosdlintegration.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>

#include <cosmo.h>

using namespace Qt::StringLiterals;

namespace QCOSMOSDL_NAMESPACE {

void QCosmoSdlFontDatabase::populateFontDatabase()
{
    QFreeTypeFontDatabase::populateFontDatabase();
    if (!IsWindows())
        return;

    const QString root = qEnvironmentVariableIsSet("SystemRoot")
            ? qEnvironmentVariable("SystemRoot")
            : u"C:\\Windows"_s;
    // The rest of the path goes through forward slashes, after the Windows root has been
    // converted.
    const QString folder = qcosmosdlCosmoPath(root) + "/Fonts"_L1;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = it.fileInfo().suffix().toLower();
        if (suffix != "ttf"_L1 && suffix != "ttc"_L1 && suffix != "otf"_L1)
            continue;
        const QStringList families = QFreeTypeFontDatabase::addTTFile(QByteArray(), path.toLocal8Bit(), nullptr);
        for (const QString &family : families)
            windowsFamilies.insert(family);
    }
}

QFont QCosmoSdlFontDatabase::defaultFont() const
{
    // The set stays empty off Windows and until populateFontDatabase has run, and the generic
    // family is returned then.
    if (windowsFamilies.contains(u"Segoe UI"_s))
        return QFont(u"Segoe UI"_s, 9, -1, false);
    return QFont(u"Sans Serif"_s, 9, -1, false);
}

} // namespace QCOSMOSDL_NAMESPACE
