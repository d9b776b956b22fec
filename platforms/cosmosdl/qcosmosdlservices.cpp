/*
 * Opens URLs and documents through SDL on the SDL thread.
 */
#include "qcosmosdlservices.h"
#include "qcosmosdlintegration.h"

#include <QtCore/QUrl>

namespace QCOSMOSDL_NAMESPACE {

bool QCosmoSdlServices::openUrl(const QUrl &url)
{
    const QByteArray encoded = url.toEncoded(QUrl::FullyEncoded);
    // Stays false when call() returns without running the work.
    bool result = false;
    QCosmoSdlIntegration::s_instance->uiThread.call([&] { result = SDL_OpenURL(encoded.constData()); });
    return result;
}

bool QCosmoSdlServices::openDocument(const QUrl &url)
{
    return openUrl(url);
}

} // namespace QCOSMOSDL_NAMESPACE
