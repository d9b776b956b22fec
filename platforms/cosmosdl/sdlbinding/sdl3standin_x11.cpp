// On Windows SDL wakes its thread with a window message, which cannot fail. The system SDL3
// behind this library wakes it with an X client message sent to one of its windows, and when the
// SDL thread destroys that window at the same moment the server answers BadWindow, which Xlib's
// default handler turns into the end of the process. This library swallows exactly that error,
// as the X11-host build does, and passes every other one on.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <dlfcn.h>

namespace {

XErrorHandler previousHandler = nullptr;

int ignoreLostWakeUps(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

__attribute__((constructor)) void installErrorHandler()
{
    // The same Xlib the system SDL3 opens; nothing to do where there is none.
    void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11)
        return;
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler")))
        previousHandler = set(ignoreLostWakeUps);
}

} // namespace
