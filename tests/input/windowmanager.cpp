// Xlib stays in this file: its macros (KeyPress, None, ...) would clash with the toolkit's names.
#include "windowmanager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <poll.h>

// Creates a window on a connection of its own, never maps it, and sends the question about it to
// the root window. The answer is a new value of _NET_FRAME_EXTENTS on that window. The loop
// alternates between draining events and sleeping until then or the deadline.
bool windowManagerCaughtUp(int timeoutMs)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    // Selected before the question goes out, or a quick answer could pass unreported.
    XSelectInput(display, window, PropertyChangeMask);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);

    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);

    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!answered) {
        // Drained before sleeping, since poll() sees only the socket, not events Xlib has already
        // queued.
        while (!answered && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            answered = event.type == PropertyNotify && event.xproperty.atom == extents
                    && event.xproperty.state == PropertyNewValue;
        }
        // Recomputed each round, so unrelated events cannot stretch the wait beyond timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (answered || left.count() <= 0)
            break;
        pollfd fd = { ConnectionNumber(display), POLLIN, 0 };
        poll(&fd, 1, int(left.count()));
    }
    XCloseDisplay(display);
    return answered;
}
