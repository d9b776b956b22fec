/*
 * Translates the toolkit's cursor requests into SDL calls, each run on the SDL thread through the
 * integration's uiThread. A shape is either hidden, drawn from an application image, or mapped
 * through a table to a system cursor that is created on first use and cached. The image is
 * prepared on the calling thread, so the SDL thread only reads finished pixels. Whatever cursors
 * were made stay alive until they are replaced or release destroys them.
 */
#include "qcosmosdlcursor.h"
#include "qcosmosdlintegration.h"
#include "qcosmosdlsurface.h"

#include <QtGui/QBitmap>
#include <QtGui/QCursor>

#include <array>
#include <cmath>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// SDL system cursor by Qt::CursorShape, ArrowCursor to DragLinkCursor; -1: the blank cursor.
constexpr std::array<int, Qt::DragLinkCursor + 1> shapeTable = {
    SDL_SYSTEM_CURSOR_DEFAULT,     // ArrowCursor
    SDL_SYSTEM_CURSOR_DEFAULT,     // UpArrowCursor
    SDL_SYSTEM_CURSOR_CROSSHAIR,   // CrossCursor
    SDL_SYSTEM_CURSOR_WAIT,        // WaitCursor
    SDL_SYSTEM_CURSOR_TEXT,        // IBeamCursor
    SDL_SYSTEM_CURSOR_NS_RESIZE,   // SizeVerCursor
    SDL_SYSTEM_CURSOR_EW_RESIZE,   // SizeHorCursor
    SDL_SYSTEM_CURSOR_NESW_RESIZE, // SizeBDiagCursor
    SDL_SYSTEM_CURSOR_NWSE_RESIZE, // SizeFDiagCursor
    SDL_SYSTEM_CURSOR_MOVE,        // SizeAllCursor
    -1,                            // BlankCursor
    SDL_SYSTEM_CURSOR_NS_RESIZE,   // SplitVCursor
    SDL_SYSTEM_CURSOR_EW_RESIZE,   // SplitHCursor
    SDL_SYSTEM_CURSOR_POINTER,     // PointingHandCursor
    SDL_SYSTEM_CURSOR_NOT_ALLOWED, // ForbiddenCursor
    SDL_SYSTEM_CURSOR_DEFAULT,     // WhatsThisCursor
    SDL_SYSTEM_CURSOR_PROGRESS,    // BusyCursor
    SDL_SYSTEM_CURSOR_MOVE,        // OpenHandCursor
    SDL_SYSTEM_CURSOR_MOVE,        // ClosedHandCursor
    SDL_SYSTEM_CURSOR_DEFAULT,     // DragCopyCursor
    SDL_SYSTEM_CURSOR_MOVE,        // DragMoveCursor
    SDL_SYSTEM_CURSOR_DEFAULT,     // DragLinkCursor
};
static_assert(shapeTable.size() == 22);

// Shapes outside the table and the -1 entry both fall back to the default arrow, so the result is
// a valid SDL id for whatever number comes in.
int systemCursorFor(int shape)
{
    if (shape >= 0 && shape < int(shapeTable.size()) && shapeTable[size_t(shape)] >= 0)
        return shapeTable[size_t(shape)];
    return SDL_SYSTEM_CURSOR_DEFAULT;
}

// Merges the two one-bit images into ARGB: mask 1 with bit 1 gives opaque black, mask 1 with bit 0
// opaque white, and mask 0 a transparent pixel whatever the bit says.
QImage imageFromBitmaps(const QCursor &cursor)
{
    const QImage bits = cursor.bitmap().toImage().convertToFormat(QImage::Format_Mono);
    const QImage mask = cursor.mask().toImage().convertToFormat(QImage::Format_Mono);
    QImage image(bits.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int m = mask.pixelIndex(x, y);
            const int b = bits.pixelIndex(x, y);
            image.setPixel(x, y, m == 1 ? (b == 1 ? 0xff000000u : 0xffffffffu) : 0x00000000u);
        }
    }
    return image;
}

// Rounds to the nearest integer with halves going away from zero, since a bare cast cuts toward
// zero: 2.5 gives 3, -2.5 gives -3 and -0.4 gives 0.
int roundAway(float v)
{
    return int(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

} // namespace

void QCosmoSdlCursor::changeCursor(QCursor *cursor, QWindow *)
{
    const int shape = cursor ? int(cursor->shape()) : int(Qt::ArrowCursor);
    QImage image;
    QPoint hotSpot(0, 0);
    if (shape == Qt::BitmapCursor) {
        hotSpot = cursor->hotSpot();
        if (!cursor->pixmap().isNull())
            image = cursor->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        else if (!cursor->bitmap().isNull())
            image = imageFromBitmaps(*cursor);
    }

    // The lambda uses this function's locals by reference, which holds because call returns only
    // after it has run.
    QCosmoSdlIntegration::s_instance->uiThread.call([&] {
        if (shape == Qt::BlankCursor) {
            SDL_HideCursor();
            return;
        }
        // Undoes the hiding done for an earlier blank cursor; setting a new cursor alone would
        // leave it invisible.
        SDL_ShowCursor();
        if (shape == Qt::BitmapCursor && !image.isNull()) {
            // The surface borrows the image's pixels, so it is destroyed before the image goes out
            // of scope.
            SDL_Surface *surface = borrowSurface(image);
            SDL_Cursor *made = SDL_CreateColorCursor(surface, hotSpot.x(), hotSpot.y());
            SDL_DestroySurface(surface);
            // On failure the cursor set before stays in use.
            if (!made)
                return;
            // The old colour cursor goes only once the new one is in place.
            SDL_SetCursor(made);
            if (colorCursor)
                SDL_DestroyCursor(colorCursor);
            colorCursor = made;
            return;
        }
        // A bitmap cursor arrives here only when it had no usable image. The cache key is the SDL
        // id, not the toolkit's shape, so SizeVerCursor and SplitVCursor share one entry.
        const int id = shape == Qt::BitmapCursor ? int(SDL_SYSTEM_CURSOR_DEFAULT) : systemCursorFor(shape);
        SDL_Cursor *&entry = cursorCache[id];
        if (!entry)
            entry = SDL_CreateSystemCursor(SDL_SystemCursor(id));
        // The null entry stays in the cache, so the next request for this id tries again; release
        // skips such entries.
        if (!entry)
            return;
        SDL_SetCursor(entry);
    });
}

QPoint QCosmoSdlCursor::pos() const
{
    float x = 0.0f, y = 0.0f;
    QCosmoSdlIntegration::s_instance->uiThread.call([&] { SDL_GetGlobalMouseState(&x, &y); });
    return QPoint(roundAway(x), roundAway(y));
}

void QCosmoSdlCursor::setPos(const QPoint &pos)
{
    QCosmoSdlIntegration::s_instance->uiThread.call(
            [&] { SDL_WarpMouseGlobal(float(pos.x()), float(pos.y())); });
}

void QCosmoSdlCursor::release()
{
    for (SDL_Cursor *cursor : std::as_const(cursorCache)) {
        if (cursor)
            SDL_DestroyCursor(cursor);
    }
    // Dropping the destroyed pointers keeps a later lookup from finding them.
    cursorCache.clear();
    if (colorCursor)
        SDL_DestroyCursor(colorCursor);
    colorCursor = nullptr;
}

} // namespace QCOSMOSDL_NAMESPACE
