// Reads the pointer's current cursor from the X server, the way a screen recorder sees it.
// The X headers stay in the .cpp: their macros clash with the toolkit's names.
#pragma once

#include <QtCore/QPoint>
#include <QtGui/QImage>

struct XCursorShot
{
    QImage image; // ARGB32 premultiplied, as the server keeps it
    QPoint hotSpot;

    bool operator==(const XCursorShot &other) const
    {
        return image == other.image && hotSpot == other.hotSpot;
    }
    bool blank() const;
};

XCursorShot readXCursor();

// XSync on an Xlib connection given as an opaque Display pointer.
void xSync(void *display);
