// The stand-in runs the system SDL3 on X11, where SDL wakes its event loop with a client message
// sent over a second connection to one of its windows. When the SDL thread destroys that window
// at the same moment, the server may see the destruction first and answer the wake-up with
// BadWindow; Xlib's default handler would end the process. A Windows SDL3.dll wakes its loop
// without any such message, so the stand-in lets these errors go, as the X11-host plugin does.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler previousHandler = nullptr;

int ignoreLostWakeUps(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

__attribute__((constructor)) void installHandler()
{
    XErrorHandler current = XSetErrorHandler(ignoreLostWakeUps);
    if (current != ignoreLostWakeUps)
        previousHandler = current;
}

} // namespace
