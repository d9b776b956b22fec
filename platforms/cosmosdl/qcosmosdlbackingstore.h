/*
 * Keeps the window's pixels in an ordinary image that the toolkit paints into and flush copies to
 * the SDL window.
 */
#pragma once

#include "qcosmosdlsdl.h"

#include <QtGui/QImage>
#include <qpa/qplatformbackingstore.h>

namespace QCOSMOSDL_NAMESPACE {

class QCosmoSdlBackingStore : public QPlatformBackingStore
{
public:
    explicit QCosmoSdlBackingStore(QWindow *window) : QPlatformBackingStore(window) { }

    QPaintDevice *paintDevice() override { return &image; }
    void flush(QWindow *window, const QRegion &region, const QPoint &offset) override;
    QImage toImage() const override { return image; }
    void resize(const QSize &size, const QRegion &staticContents) override;

    // Null until the first resize; flush does nothing while it is.
    QImage image;
};

} // namespace QCOSMOSDL_NAMESPACE
