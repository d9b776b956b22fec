#include "qcosmosdlclipboard.h"
#include "qcosmosdlintegration.h"

#include <QtCore/QMimeData>

namespace QCOSMOSDL_NAMESPACE {

QCosmoSdlClipboard::~QCosmoSdlClipboard()
{
    ownedData.reset();
    systemData.reset();
}

QMimeData *QCosmoSdlClipboard::mimeData(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard)
        return nullptr;
    if (ownedData)
        return ownedData.get();

    bool hasText = false;
    QString text;
    QCosmoSdlIntegration::s_instance->uiThread.call([&] {
        sdlReading = true;
        hasText = SDL_HasClipboardText();
        char *utf8 = hasText ? SDL_GetClipboardText() : nullptr;
        sdlReading = false;
        text = QString::fromUtf8(utf8 ? utf8 : "");
        SDL_free(utf8);
    });

    // One mirror object for the whole life of the clipboard: pointers handed out stay valid.
    if (!systemData)
        systemData = std::make_unique<QMimeData>();
    if (hasText) {
        if (systemData->text() != text)
            systemData->setText(text);
    } else {
        systemData->clear();
    }
    return systemData.get();
}

void QCosmoSdlClipboard::setMimeData(QMimeData *data, QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard)
        return;
    if (data != ownedData.get())
        ownedData.reset(data);
    const bool hasText = data && data->hasText();
    const QByteArray bytes = hasText ? data->text().toUtf8() : QByteArray();
    QCosmoSdlIntegration::s_instance->uiThread.call([&] {
        publishedAt = SDL_GetTicksNS();
        if (hasText)
            SDL_SetClipboardText(bytes.constData());
        else
            SDL_ClearClipboardData();
    });
    emitChanged(QClipboard::Clipboard);
}

bool QCosmoSdlClipboard::supportsMode(QClipboard::Mode mode) const
{
    return mode == QClipboard::Clipboard;
}

bool QCosmoSdlClipboard::ownsMode(QClipboard::Mode mode) const
{
    return mode == QClipboard::Clipboard && ownedData;
}

void QCosmoSdlClipboard::systemChanged(bool ownedByUs, quint64 timestamp)
{
    // Our own writes come back as updates too.
    if (ownedByUs)
        return;
    // Another program took the clipboard, but the application has set its data since, which
    // took the clipboard back: the takeover no longer holds.
    if (timestamp < publishedAt)
        return;
    ownedData.reset();
    emitChanged(QClipboard::Clipboard);
}

} // namespace QCOSMOSDL_NAMESPACE
