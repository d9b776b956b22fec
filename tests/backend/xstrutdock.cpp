/*
 * Maps a full-width strip at the top of the screen over an X connection of its own, marks it as a
 * dock with reserved space, then waits up to 30 seconds for the window manager to move the work
 * area down. Each batch of root property changes prompts another look at the work area.
 */
#include "xstrutdock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>

namespace {

bool workAreaStartsAt(Display *display, int top)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) != Success)
        return false;
    // Xlib hands 32-bit items back as longs, and each desktop has four: x, y, width, height. Index
    // 1 is the first desktop's y, so a dock 40 pixels high needs 40 there.
    const bool starts = data && format == 32 && count >= 4
            && reinterpret_cast<unsigned long *>(data)[1] == static_cast<unsigned long>(top);
    XFree(data);
    return starts;
}

} // namespace

XStrutDock::XStrutDock(int height)
{
    Display *x = XOpenDisplay(nullptr);
    display = x;
    if (!x)
        return;
    const Window root = DefaultRootWindow(x);
    const int width = DisplayWidth(x, DefaultScreen(x));
    // Selected before the dock is mapped, so the property change that follows cannot slip by
    // unnoticed.
    XSelectInput(x, root, PropertyChangeMask);
    const Window dock = XCreateSimpleWindow(x, root, 0, 0, width, height, 0, 0, 0);
    const Atom dockType = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(x, dock, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&dockType), 1);
    // left, right, top, bottom, then the start and end of each side's strip.
    const long partial[12] = { 0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0 };
    XChangeProperty(x, dock, XInternAtom(x, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(partial), 12);
    XChangeProperty(x, dock, XInternAtom(x, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(partial), 4);
    XMapWindow(x, dock);
    XSync(x, False);

    // The window manager announces the new work area as a property of the root window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(isReserved = workAreaStartsAt(x, height))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        // Events already read into Xlib's queue would not make the socket readable, so poll runs
        // only when that queue is empty.
        if (XPending(x) == 0) {
            pollfd fd{ ConnectionNumber(x), POLLIN, 0 };
            if (poll(&fd, 1, int(left.count())) <= 0)
                return;
        }
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
        }
    }
}

XStrutDock::~XStrutDock()
{
    // Closing the connection also destroys the dock window, so it needs no call of its own.
    if (display)
        XCloseDisplay(static_cast<Display *>(display));
}
