/*
 * Copies the X server's current cursor image and hot spot into a toolkit image over a connection
 * of its own.
 */
#include "xcursorprobe.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

bool XCursorShot::blank() const
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

XCursorShot readXCursor()
{
    // Opened on the first call and kept; without a display the shot stays empty, which blank()
    // reports as blank.
    static Display *display = XOpenDisplay(nullptr);
    XCursorShot shot;
    if (!display)
        return shot;
    XFixesCursorImage *cursor = XFixesGetCursorImage(display);
    if (!cursor)
        return shot;
    shot.image = QImage(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < cursor->height; ++y)
        for (int x = 0; x < cursor->width; ++x)
            shot.image.setPixel(x, y, uint(cursor->pixels[y * cursor->width + x]));
    shot.hotSpot = QPoint(cursor->xhot, cursor->yhot);
    XFree(cursor);
    return shot;
}

void xSync(void *display)
{
    XSync(static_cast<Display *>(display), False);
}
