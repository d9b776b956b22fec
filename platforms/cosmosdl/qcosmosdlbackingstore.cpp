#include "qcosmosdlbackingstore.h"
#include "qcosmosdlintegration.h"
#include "qcosmosdlsurface.h"
#include "qcosmosdlwindow.h"

#include <QtCore/QVarLengthArray>
#include <QtGui/QWindow>

#include <algorithm>
#include <cstring>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// Whether a blit from the backing image into the surface is a plain copy of 32-bit words that
// is best left to memcpy: SDL's own copy streams past the cache, which pays off for large areas
// only (the X server reads the surface right after).
bool copiesAsIs(const QImage &image, const SDL_Surface *target, const QRegion &region)
{
    constexpr qint64 streamedPixels = 256 * 1024;
    if (image.format() != QImage::Format_RGB32 || target->format != SDL_PIXELFORMAT_XRGB8888
        || SDL_MUSTLOCK(target))
        return false;
    for (const QRect &r : region) {
        if (qint64(r.width()) * r.height() >= streamedPixels)
            return false;
    }
    return true;
}

// SDL_BlitSurface for that case, with SDL's clipping: the source rectangle to the image, then
// the destination to the surface, each cut moving the other rectangle alike.
void copyRect(const QImage &image, SDL_Surface *target, const SDL_Rect &from, const SDL_Rect &to)
{
    int sx = from.x, sy = from.y, dx = to.x, dy = to.y, w = from.w, h = from.h;
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, image.width() - sx);
    h = std::min(h, image.height() - sy);
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min(w, target->w - dx);
    h = std::min(h, target->h - dy);
    if (w <= 0 || h <= 0)
        return;
    const qsizetype sourcePitch = image.bytesPerLine();
    const qsizetype targetPitch = target->pitch;
    const uchar *source = image.constBits() + sy * sourcePitch + sx * 4;
    auto *destination = static_cast<uchar *>(target->pixels) + dy * targetPitch + dx * 4;
    const size_t rowBytes = size_t(w) * 4;
    // Row by row even where the rows are contiguous: one large memcpy would bypass the cache.
    for (int row = 0; row < h; ++row)
        std::memcpy(destination + row * targetPitch, source + row * sourcePitch, rowBytes);
}

} // namespace

void QCosmoSdlBackingStore::resize(const QSize &size, const QRegion &)
{
    if (image.size() == size)
        return;
    image = QImage(size, QImage::Format_RGB32);
}

// The region's rectangles go straight from the backing image into the window surface. Once they
// are there the toolkit may paint the next frame while SDL presents this one (which on X11 waits
// for the X server to have read the surface).
void QCosmoSdlBackingStore::flush(QWindow *window, const QRegion &region, const QPoint &offset)
{
    auto *platformWindow = static_cast<QCosmoSdlWindow *>(window->handle());
    if (!platformWindow || platformWindow->sdlWindowId == 0 || image.isNull())
        return;
    const quint32 id = platformWindow->sdlWindowId;
    QCosmoSdlUiThread *uiThread = &QCosmoSdlIntegration::s_instance->uiThread;
    uiThread->call([&] {
        SDL_Window *sdlWindow = SDL_GetWindowFromID(id);
        if (!sdlWindow)
            return;
        SDL_Surface *target = SDL_GetWindowSurface(sdlWindow);
        if (!target)
            return;
        QVarLengthArray<SDL_Rect, 16> updates;
        if (copiesAsIs(image, target, region)) {
            for (const QRect &r : region) {
                const SDL_Rect to{ r.x(), r.y(), r.width(), r.height() };
                copyRect(image, target, { r.x() + offset.x(), r.y() + offset.y(), r.width(), r.height() }, to);
                updates.append(to);
            }
        } else {
            // The surface SDL blits from only borrows the image's pixels.
            SDL_Surface *source = borrowSurface(image);
            for (const QRect &r : region) {
                const SDL_Rect from{ r.x() + offset.x(), r.y() + offset.y(), r.width(), r.height() };
                const SDL_Rect to{ r.x(), r.y(), r.width(), r.height() };
                SDL_BlitSurface(source, &from, target, &to);
                updates.append(to);
            }
            SDL_DestroySurface(source);
        }
        // Nothing of the caller's is read from here on.
        QCosmoSdlUiThread *thread = uiThread;
        const quint32 presented = id;
        thread->releaseCaller();
        SDL_UpdateWindowSurfaceRects(sdlWindow, updates.isEmpty() ? nullptr : updates.data(),
                                     int(updates.size()));
        thread->presentedWindows.insert(presented);
    });
}

} // namespace QCOSMOSDL_NAMESPACE
