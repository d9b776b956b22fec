#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QMimeData>
#include <qpa/qplatformclipboard.h>

#include <memory>


namespace QCOSMOSDL_NAMESPACE {

// Only plain text crosses to the system; the application's own data stays whole while the
// application owns the clipboard.
class QCosmoSdlClipboard : public QPlatformClipboard
{
public:
    ~QCosmoSdlClipboard() override;

    QMimeData *mimeData(QClipboard::Mode mode = QClipboard::Clipboard) override;
    void setMimeData(QMimeData *data, QClipboard::Mode mode = QClipboard::Clipboard) override;
    bool supportsMode(QClipboard::Mode mode) const override;
    bool ownsMode(QClipboard::Mode mode) const override;

    void systemChanged(bool ownedByUs, quint64 timestamp);

    std::unique_ptr<QMimeData> ownedData;
    std::unique_ptr<QMimeData> systemData;
    // SDL's time (ns) when the application last published its data; updates SDL made before
    // that are out of date.
    quint64 publishedAt = 0;
    // SDL thread: SDL is reading another program's text.
    static inline bool sdlReading = false;
};

} // namespace QCOSMOSDL_NAMESPACE
