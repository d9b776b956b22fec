#include "qcosmosdlbackingstore.h"
#include "qcosmosdlintegration.h"
#include "qcosmosdlsurface.h"
#include "qcosmosdlwindow.h"

#include <QtCore/QVarLengthArray>
#include <QtGui/QWindow>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <emmintrin.h>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// A blit that is a plain copy of 32-bit words, which needs no SDL at all.
bool copiesAsIs(const QImage &image, const SDL_Surface *target)
{
    return image.format() == QImage::Format_RGB32 && target->format == SDL_PIXELFORMAT_XRGB8888
            && !SDL_MUSTLOCK(target);
}

// Areas this large are shared out in bands with the caller, which would only wait meanwhile; from
// the second size on they are copied past the cache, as the X server reads the surface right
// after and the toolkit paints the next frame meanwhile.
constexpr qint64 sharedPixels = 32 * 1024;
constexpr qint64 streamedPixels = 256 * 1024;
constexpr size_t bytesPerBand = 64 * 1024;

struct Rows
{
    const uchar *source = nullptr;
    uchar *destination = nullptr;
    qsizetype sourcePitch = 0;
    qsizetype destinationPitch = 0;
    size_t rowBytes = 0;
    int rows = 0;
};

// SDL_BlitSurface's clipping: the source rectangle to the image, then the destination to the
// surface, each cut moving the other rectangle alike. No rows if nothing is left.
Rows clippedRows(const QImage &image, SDL_Surface *target, const SDL_Rect &from, const SDL_Rect &to)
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
        return {};
    Rows rows;
    rows.sourcePitch = image.bytesPerLine();
    rows.destinationPitch = target->pitch;
    rows.source = image.constBits() + sy * rows.sourcePitch + sx * 4;
    rows.destination = static_cast<uchar *>(target->pixels) + dy * rows.destinationPitch + dx * 4;
    rows.rowBytes = size_t(w) * 4;
    rows.rows = h;
    return rows;
}

// Row by row even where the rows are contiguous: one large memcpy would bypass the cache.
void copyRows(const Rows &r)
{
    for (int row = 0; row < r.rows; ++row)
        std::memcpy(r.destination + row * r.destinationPitch, r.source + row * r.sourcePitch, r.rowBytes);
}

// Non-temporal stores: the rows go to memory without evicting what the toolkit paints next.
void streamRows(const Rows &r)
{
    for (int row = 0; row < r.rows; ++row) {
        const uchar *from = r.source + row * r.sourcePitch;
        uchar *to = r.destination + row * r.destinationPitch;
        size_t left = r.rowBytes;
        const size_t head = std::min(left, size_t(-reinterpret_cast<quintptr>(to) & 15));
        std::memcpy(to, from, head);
        from += head;
        to += head;
        left -= head;
        for (; left >= 64; left -= 64, from += 64, to += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 48));
            _mm_stream_si128(reinterpret_cast<__m128i *>(to), a);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + 48), d);
        }
        std::memcpy(to, from, left);
    }
    // Streamed stores become visible to other threads and the X server only after a fence.
    _mm_sfence();
}

// One flush's large copy, cut into bands that the SDL thread and the caller take in turn.
// Shared by both: either may be the last to let go of it.
struct SharedCopy
{
    explicit SharedCopy(bool streamed) : streamed(streamed) { }

    const bool streamed;
    QVarLengthArray<Rows, 64> bands;
    std::atomic<qsizetype> next{ 0 };
    std::atomic<qsizetype> done{ 0 };

    void addBands(const Rows &r)
    {
        const int rowsPerBand = int(std::max<size_t>(1, bytesPerBand / std::max<size_t>(1, r.rowBytes)));
        for (int first = 0; first < r.rows; first += rowsPerBand) {
            Rows band = r;
            band.source += first * r.sourcePitch;
            band.destination += first * r.destinationPitch;
            band.rows = std::min(rowsPerBand, r.rows - first);
            bands.append(band);
        }
    }

    // Copies bands while any is left, then waits for those the other thread took.
    void takePart()
    {
        for (qsizetype i; (i = next.fetch_add(1, std::memory_order_relaxed)) < bands.size();) {
            if (streamed)
                streamRows(bands[i]);
            else
                copyRows(bands[i]);
            done.fetch_add(1, std::memory_order_release);
            done.notify_all();
        }
        for (qsizetype seen; (seen = done.load(std::memory_order_acquire)) < bands.size();)
            done.wait(seen, std::memory_order_acquire);
    }
};

} // namespace

void QCosmoSdlBackingStore::resize(const QSize &size, const QRegion &)
{
    if (image.size() == size)
        return;
    image = QImage(size, QImage::Format_RGB32);
}

// The region's rectangles go straight from the backing image into the window surface. Once they
// are there the toolkit may paint the next frame while SDL presents this one (which on X11 waits
// for the X server to have read the surface). A large copy is shared with the caller, which
// returns only once every band has arrived.
void QCosmoSdlBackingStore::flush(QWindow *window, const QRegion &region, const QPoint &offset)
{
    auto *platformWindow = static_cast<QCosmoSdlWindow *>(window->handle());
    if (!platformWindow || platformWindow->sdlWindowId == 0 || image.isNull())
        return;
    const quint32 id = platformWindow->sdlWindowId;
    QCosmoSdlUiThread *uiThread = &QCosmoSdlIntegration::s_instance->uiThread;
    std::shared_ptr<SharedCopy> shared;
    uiThread->call([&] {
        SDL_Window *sdlWindow = SDL_GetWindowFromID(id);
        if (!sdlWindow)
            return;
        SDL_Surface *target = SDL_GetWindowSurface(sdlWindow);
        if (!target)
            return;
        QVarLengthArray<SDL_Rect, 16> updates;
        std::shared_ptr<SharedCopy> copy;
        if (copiesAsIs(image, target)) {
            qint64 pixels = 0;
            for (const QRect &r : region)
                pixels += qint64(r.width()) * r.height();
            if (pixels >= sharedPixels)
                copy = shared = std::make_shared<SharedCopy>(pixels >= streamedPixels);
            for (const QRect &r : region) {
                const SDL_Rect to{ r.x(), r.y(), r.width(), r.height() };
                const Rows rows = clippedRows(image, target, { r.x() + offset.x(), r.y() + offset.y(), r.width(), r.height() }, to);
                if (copy)
                    copy->addBands(rows);
                else
                    copyRows(rows);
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
        if (copy)
            copy->takePart();
        SDL_UpdateWindowSurfaceRects(sdlWindow, updates.isEmpty() ? nullptr : updates.data(),
                                     int(updates.size()));
        thread->presentedWindows.insert(presented);
    });
    if (shared)
        shared->takePart();
}

} // namespace QCOSMOSDL_NAMESPACE
