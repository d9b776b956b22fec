/*
 * Answers the toolkit's questions about one display. Sizes and densities are worked out from the
 * stored info record, while siblings and the cursor come from the integration's single instance.
 * Only grabbing a window needs the SDL thread.
 */
#include "qcosmosdlscreen.h"
#include "qcosmosdlintegration.h"
#include "qcosmosdlwindow.h"

#include <QtGui/QPixmap>

namespace QCOSMOSDL_NAMESPACE {

QSizeF QCosmoSdlScreen::physicalSize() const
{
    // Taken from the scale, not measured: 1920 pixels at scale 1.0 give 1920 * 25.4 / 96 = 508 mm.
    const double dpi = double(info.scale) * 96.0;
    return QSizeF(info.geometry.width() * 25.4 / dpi, info.geometry.height() * 25.4 / dpi);
}

QDpi QCosmoSdlScreen::logicalDpi() const
{
    const double dpi = double(info.scale) * 96.0;
    return QDpi(dpi, dpi);
}

QList<QPlatformScreen *> QCosmoSdlScreen::virtualSiblings() const
{
    QList<QPlatformScreen *> siblings;
    for (QCosmoSdlScreen *screen : std::as_const(QCosmoSdlIntegration::s_instance->screens))
        siblings.append(screen);
    return siblings;
}

QPlatformCursor *QCosmoSdlScreen::cursor() const
{
    return &QCosmoSdlIntegration::s_instance->platformCursor;
}

// A copy of the window's SDL surface: what the last flushes put there, not what the display
// shows. Any screen grabs any window of the integration.
QPixmap QCosmoSdlScreen::grabWindow(WId window, int x, int y, int width, int height) const
{
    QCosmoSdlIntegration *integration = QCosmoSdlIntegration::s_instance;
    quint32 id = 0;
    const QList<QCosmoSdlWindow *> windows = integration->windowMap.values();
    for (QCosmoSdlWindow *candidate : windows) {
        // The map is keyed by SDL id but the caller passes a native handle, hence the search.
        if (candidate->winId() == window)
            id = candidate->sdlWindowId;
    }
    if (id == 0)
        return QPixmap();

    QImage result;
    integration->uiThread.call([&] {
        SDL_Window *sdlWindow = SDL_GetWindowFromID(id);
        if (!sdlWindow)
            return;
        SDL_Surface *surface = SDL_GetWindowSurface(sdlWindow);
        if (!surface)
            return;
        SDL_Surface *converted = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_XRGB8888);
        if (!converted)
            return;
        const QImage wrapper(static_cast<const uchar *>(converted->pixels), converted->w,
                             converted->h, converted->pitch, QImage::Format_RGB32);
        // The wrapper only borrows the surface's pixels, so they are copied before the surface is
        // destroyed.
        result = wrapper.copy();
        SDL_DestroySurface(converted);
    });

    // A negative size means up to the far edge: x = 10 in a 400-pixel-wide surface gives 390.
    if (width < 0)
        width = result.width() - x;
    if (height < 0)
        height = result.height() - y;
    return QPixmap::fromImage(result.copy(QRect(x, y, width, height)));
}

} // namespace QCOSMOSDL_NAMESPACE
