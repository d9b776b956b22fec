/*
 * Declares the desktop services; a document is opened the same way as a URL.
 */
#pragma once

#include "qcosmosdlsdl.h"

#include <qpa/qplatformservices.h>

namespace QCOSMOSDL_NAMESPACE {

class QCosmoSdlServices : public QPlatformServices
{
public:
    bool openUrl(const QUrl &url) override;
    bool openDocument(const QUrl &url) override;
};

} // namespace QCOSMOSDL_NAMESPACE
