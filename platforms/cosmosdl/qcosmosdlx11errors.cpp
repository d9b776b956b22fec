// X11-host build only. Xlib's default handler ends the process on any X error; two kinds are
// moot here and end nothing.
// - SDL wakes its event loop by sending a client message to one of its windows over a second X
//   connection. When the SDL thread destroys that window at the same moment, the server may see
//   the destruction first and answer the wake-up with BadWindow. Its window is gone and the SDL
//   thread is awake anyway.
// - Another client may destroy a window of the application at any time (a window manager's
//   kill, `xdotool windowclose`). SDL goes on using it until it hears so, and every such request
//   fails with BadWindow or BadDrawable, as the toolkit's xcb back end sees them too.
// Such a window is then destroyed on SDL's side as well (qcosmosdlForgetDestroyedWindow).
#include "qcosmosdlintegration.h"

#include <X11/Xlibint.h>
#include <X11/Xproto.h>

namespace QCOSMOSDL_NAMESPACE {

namespace {

XErrorHandler previousHandler = nullptr;

// A window that the failing connection made itself existed once: the server no longer knows it
// because it has been destroyed. Any other unknown window is a fault to report.
bool aboutOwnGoneWindow(Display *display, const XErrorEvent *error)
{
    if (error->error_code != BadWindow && error->error_code != BadDrawable)
        return false;
    return (error->resourceid & ~display->resource_mask) == display->resource_base;
}

int ignoreMootErrors(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    if (aboutOwnGoneWindow(display, error)) {
        qCWarning(lcCosmoSdl, "X error %s of request %d.%d: window 0x%lx is gone",
                  error->error_code == BadWindow ? "BadWindow" : "BadDrawable",
                  int(error->request_code), int(error->minor_code), error->resourceid);
        return 0;
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

// SDL's window that shows the X window, or null.
SDL_Window *sdlWindowOf(Window xWindow)
{
    int count = 0;
    SDL_Window **windows = SDL_GetWindows(&count);
    SDL_Window *found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        const SDL_PropertiesID props = SDL_GetWindowProperties(windows[i]);
        if (Window(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0)) == xWindow)
            found = windows[i];
    }
    SDL_free(windows);
    return found;
}

} // namespace

// SDL thread, in SDL's event pump, for a DestroyNotify. SDL does not notice that another client
// has destroyed its window. To hide a window, as it also does before destroying one, SDL asks the
// server whether the window is mapped and, if so, waits for the report that it has been unmapped.
// For a window that is gone the question fails, SDL reads an answer that was never written, and
// when that reads "mapped" it waits for ever. So the window is hidden now, with the awaited report
// already queued, which the toolkit hears as usual, and destroyed: the platform window then finds
// no SDL window, as after any destruction by SDL. A window that SDL destroys itself no longer
// carries its X window by the time the server reports it gone.
bool qcosmosdlForgetDestroyedWindow(XEvent *event)
{
    const XDestroyWindowEvent &destroyed = event->xdestroywindow;
    if (destroyed.event != destroyed.window)
        return false;
    SDL_Window *window = sdlWindowOf(destroyed.window);
    if (!window)
        return false;
    qCWarning(lcCosmoSdl, "window 0x%lx was destroyed by another X client", destroyed.window);
    XEvent unmapped = {};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = destroyed.display;
    unmapped.xunmap.event = destroyed.window;
    unmapped.xunmap.window = destroyed.window;
    XPutBackEvent(destroyed.display, &unmapped);
    SDL_HideWindow(window);
    SDL_DestroyWindow(window);
    return true;
}

void qcosmosdlInstallX11ErrorHandler()
{
    XErrorHandler current = XSetErrorHandler(ignoreMootErrors);
    if (current != ignoreMootErrors)
        previousHandler = current;
}

} // namespace QCOSMOSDL_NAMESPACE
