// Xlib stays in this file: its macros (KeyPress, None, ...) would clash with the toolkit's names.
#include "heldpointer.h"

#include <X11/Xlib.h>

#include <chrono>
#include <poll.h>

struct HeldPointer::Connection
{
    Display *display = nullptr;
};

HeldPointer::HeldPointer(unsigned int button) : connection(std::make_unique<Connection>()), button(button)
{
    connection->display = XOpenDisplay(nullptr);
    if (!connection->display)
        return;
    Display *display = connection->display;
    XGrabButton(display, button, AnyModifier, DefaultRootWindow(display), False,
                ButtonPressMask | ButtonReleaseMask, GrabModeSync, GrabModeAsync, None, None);
    // A grab that another client holds already ends the test with Xlib's report of it.
    XSync(display, False);
}

HeldPointer::~HeldPointer()
{
    // Closing the connection ends its grabs and thaws a pointer it still holds.
    if (connection->display)
        XCloseDisplay(connection->display);
}

bool HeldPointer::waitForPress(int timeoutMs)
{
    Display *display = connection->display;
    if (!display)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ButtonPress && event.xbutton.button == button)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd = { ConnectionNumber(display), POLLIN, 0 };
        poll(&fd, 1, int(left.count()));
    }
}

void HeldPointer::replay()
{
    Display *display = connection->display;
    if (!display)
        return;
    XUngrabButton(display, button, AnyModifier, DefaultRootWindow(display));
    XAllowEvents(display, ReplayPointer, CurrentTime);
    XSync(display, False);
}
