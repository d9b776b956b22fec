/*
 * Records one window's structure events over an X connection of its own, opened at construction
 * and drained into a growing list at each query.
 */
#include "xstructurewatch.h"

#include <X11/Xlib.h>

namespace {

const char *eventName(int type)
{
    switch (type) {
    case MapNotify: return "MapNotify";
    case UnmapNotify: return "UnmapNotify";
    case ReparentNotify: return "ReparentNotify";
    case ConfigureNotify: return "ConfigureNotify";
    case DestroyNotify: return "DestroyNotify";
    case GravityNotify: return "GravityNotify";
    case CirculateNotify: return "CirculateNotify";
    default: return "other";
    }
}

} // namespace

XStructureWatch::XStructureWatch(unsigned long window)
{
    Display *x = XOpenDisplay(nullptr);
    if (!x)
        return;
    XSelectInput(x, Window(window), StructureNotifyMask);
    // The round trip puts the selection in force at the server before the constructor returns, so
    // later changes to the window are reported.
    XSync(x, False);
    display = x;
}

XStructureWatch::~XStructureWatch()
{
    if (display)
        XCloseDisplay(static_cast<Display *>(display));
}

QStringList XStructureWatch::events()
{
    auto *x = static_cast<Display *>(display);
    if (!x)
        return seen;
    XSync(x, False);
    while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        seen.append(QString::fromLatin1(eventName(event.type)));
    }
    // The list is never cleared: each call returns the whole history.
    return seen;
}
