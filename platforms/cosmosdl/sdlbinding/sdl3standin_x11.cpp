// On Windows no X error reaches the program, and another program cannot destroy the program's
// windows. The system SDL3 behind this library runs on X, where another client can, and whose
// errors Xlib's default handler turns into the end of the process. This library does what the
// X11-host build does about both:
// - it swallows SDL's wake-up that the server answers with BadWindow, an X client message sent
//   to one of SDL's windows while the SDL thread destroys that window;
// - it swallows BadWindow and BadDrawable about a window that the failing connection made
//   itself, which another client has destroyed (`xdotool windowclose`) while SDL still uses it;
// - it hides and destroys the SDL window of an X window that another client has destroyed, which
//   SDL, hiding it later, could wait for ever to see unmapped;
// and passes every other X error on.
#include "qsdlstandin.h"

#include <X11/Xlibint.h>
#include <X11/Xproto.h>

#include <dlfcn.h>

namespace {

XErrorHandler previousHandler = nullptr;
int (*putBackEvent)(Display *, XEvent *) = nullptr;

int ignoreMootErrors(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    if ((error->error_code == BadWindow || error->error_code == BadDrawable)
        && (error->resourceid & ~display->resource_mask) == display->resource_base)
        return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

template<typename Function>
Function *native(const char *name)
{
    return reinterpret_cast<Function *>(qsdlStandinNative(name));
}

SDL_Window *sdlWindowOf(Window xWindow)
{
    static const auto windowsOf = native<decltype(SDL_GetWindows)>("SDL_GetWindows");
    static const auto propertiesOf =
            native<decltype(SDL_GetWindowProperties)>("SDL_GetWindowProperties");
    static const auto number = native<decltype(SDL_GetNumberProperty)>("SDL_GetNumberProperty");
    static const auto release = native<decltype(SDL_free)>("SDL_free");
    int count = 0;
    SDL_Window **windows = windowsOf(&count);
    SDL_Window *found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        const SDL_PropertiesID props = propertiesOf(windows[i]);
        if (Window(number(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0)) == xWindow)
            found = windows[i];
    }
    release(windows);
    return found;
}

// SDL thread, in SDL's event pump; as qcosmosdlForgetDestroyedWindow of the X11-host build.
bool SDLCALL forgetDestroyedWindow(void *, XEvent *event)
{
    if (event->type != DestroyNotify)
        return true;
    const XDestroyWindowEvent &destroyed = event->xdestroywindow;
    if (destroyed.event != destroyed.window || !putBackEvent)
        return true;
    SDL_Window *window = sdlWindowOf(destroyed.window);
    if (!window)
        return true;
    XEvent unmapped = {};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = destroyed.display;
    unmapped.xunmap.event = destroyed.window;
    unmapped.xunmap.window = destroyed.window;
    putBackEvent(destroyed.display, &unmapped);
    native<decltype(SDL_HideWindow)>("SDL_HideWindow")(window);
    native<decltype(SDL_DestroyWindow)>("SDL_DestroyWindow")(window);
    return false;
}

__attribute__((constructor)) void installX11Handlers()
{
    // The same Xlib the system SDL3 opens; nothing to do where there is none.
    void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11)
        return;
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler")))
        previousHandler = set(ignoreMootErrors);
    putBackEvent = reinterpret_cast<int (*)(Display *, XEvent *)>(dlsym(x11, "XPutBackEvent"));
    native<decltype(SDL_SetX11EventHook)>("SDL_SetX11EventHook")(forgetDestroyedWindow, nullptr);
}

} // namespace
