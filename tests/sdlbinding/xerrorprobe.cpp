/*
 * Collects this process's X errors as text and can cause one on purpose. The handler appends to
 * one shared list, and taking empties it. Install before provoking, as Xlib's default handler ends
 * the process on an error.
 */
#include "xerrorprobe.h"

#include <X11/Xlib.h>

namespace {

QStringList recorded;

int record(Display *, XErrorEvent *error)
{
    recorded << QStringLiteral("%1/%2").arg(int(error->error_code)).arg(int(error->request_code));
    return 0;
}

} // namespace

void xerrorprobeInstall()
{
    XSetErrorHandler(record);
}

QStringList xerrorprobeTake()
{
    return std::exchange(recorded, {});
}

bool xerrorprobeProvoke(bool mapWindow)
{
    Display *display = XOpenDisplay(nullptr);
    // Open meanwhile: the server hands a closed connection's identifiers to the next one.
    Display *maker = XOpenDisplay(nullptr);
    if (!display || !maker) {
        for (Display *open : { display, maker }) {
            if (open)
                XCloseDisplay(open);
        }
        return false;
    }
    const Window window = XCreateSimpleWindow(maker, DefaultRootWindow(maker), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(maker, window);
    // The destroy must be complete at the server before the other connection names the window.
    XSync(maker, False);
    if (mapWindow) {
        XMapWindow(display, window);
    } else {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.format = 32;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    // Flushes the request and waits, so its error reaches the handler before the return.
    XSync(display, False);
    XCloseDisplay(maker);
    XCloseDisplay(display);
    return true;
}
