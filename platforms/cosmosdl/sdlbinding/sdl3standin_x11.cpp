// On Windows no X error reaches the program, another program cannot destroy the program's
// windows, and a click comes as one event. The system SDL3 behind this library runs on X, where
// another client can, whose errors Xlib's default handler turns into the end of the process, and
// where SDL reads each click twice. This library does what the X11-host build does about all
// three, as the Windows host would show it:
// - it drops every X error, silently;
// - it hides and destroys the SDL window of an X window that another client has destroyed,
//   which SDL, hiding it later, could wait for ever to see unmapped. The hook only notes the
//   window: SDL pumps events inside calls that go on using their window, so the window is torn
//   down once SDL_WaitEvent has returned, outside every SDL call;
// - it drops the mouse's own copy of a button event (qcosmosdlx11buttonfilter.cpp).
#include "qsdlstandin.h"
#include "qcosmosdlx11buttonfilter.h"

#include <X11/Xlib.h>

#include <vector>

namespace {

struct DestroyedWindow
{
    Display *display;
    Window window;
};

// SDL thread only; made anew at each SDL_Init.
std::vector<DestroyedWindow> destroyedWindows;
QCOSMOSDL_NAMESPACE::QCosmoSdlX11ButtonFilter buttonFilter;

int dropError(Display *, XErrorEvent *)
{
    return 0;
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

// As the X11-host build: a transient dialog outlives its window, popups go with it.
void keepDialogsOf(SDL_Window *window)
{
    static const auto windowsOf = native<decltype(SDL_GetWindows)>("SDL_GetWindows");
    static const auto flagsOf = native<decltype(SDL_GetWindowFlags)>("SDL_GetWindowFlags");
    static const auto parentOf = native<decltype(SDL_GetWindowParent)>("SDL_GetWindowParent");
    static const auto setModal = native<decltype(SDL_SetWindowModal)>("SDL_SetWindowModal");
    static const auto setParent = native<decltype(SDL_SetWindowParent)>("SDL_SetWindowParent");
    static const auto release = native<decltype(SDL_free)>("SDL_free");
    int count = 0;
    SDL_Window **windows = windowsOf(&count);
    for (int i = 0; i < count; ++i) {
        SDL_Window *child = windows[i];
        const SDL_WindowFlags flags = flagsOf(child);
        if (parentOf(child) != window || (flags & (SDL_WINDOW_POPUP_MENU | SDL_WINDOW_TOOLTIP)))
            continue;
        if (flags & SDL_WINDOW_MODAL)
            setModal(child, false);
        setParent(child, nullptr);
    }
    release(windows);
}

// SDL thread, in SDL's event pump, for a DestroyNotify.
bool noteDestroyedWindow(XEvent *event)
{
    const XDestroyWindowEvent &destroyed = event->xdestroywindow;
    if (destroyed.event != destroyed.window || !sdlWindowOf(destroyed.window))
        return false;
    destroyedWindows.push_back({ destroyed.display, destroyed.window });
    SDL_Event wake = {};
    wake.type = SDL_EVENT_USER;
    native<decltype(SDL_PushEvent)>("SDL_PushEvent")(&wake);
    return true;
}

// SDL thread, outside every SDL call.
void tearDownDestroyedWindows()
{
    while (!destroyedWindows.empty()) {
        const DestroyedWindow destroyed = destroyedWindows.front();
        destroyedWindows.erase(destroyedWindows.begin());
        SDL_Window *window = sdlWindowOf(destroyed.window);
        if (!window)
            continue;
        keepDialogsOf(window);
        XEvent unmapped = {};
        unmapped.xunmap.type = UnmapNotify;
        unmapped.xunmap.display = destroyed.display;
        unmapped.xunmap.event = destroyed.window;
        unmapped.xunmap.window = destroyed.window;
        XPutBackEvent(destroyed.display, &unmapped);
        native<decltype(SDL_HideWindow)>("SDL_HideWindow")(window);
        native<decltype(SDL_DestroyWindow)>("SDL_DestroyWindow")(window);
    }
}

bool SDLCALL hook(void *, XEvent *event)
{
    switch (event->type) {
    case DestroyNotify:
        return !noteDestroyedWindow(event);
    case GenericEvent:
    case MappingNotify:
        return buttonFilter.keep(event);
    default:
        return true;
    }
}

} // namespace

extern "C" QSDL_STANDIN_EXPORT bool qsdlStandin_SDL_Init(SDL_InitFlags flags) __asm__("SDL_Init");
extern "C" QSDL_STANDIN_EXPORT bool qsdlStandin_SDL_WaitEvent(SDL_Event *event)
        __asm__("SDL_WaitEvent");

bool qsdlStandin_SDL_Init(SDL_InitFlags flags)
{
    destroyedWindows.clear();
    buttonFilter = QCOSMOSDL_NAMESPACE::QCosmoSdlX11ButtonFilter();
    XSetErrorHandler(dropError);
    native<decltype(SDL_SetX11EventHook)>("SDL_SetX11EventHook")(hook, nullptr);
    return native<decltype(SDL_Init)>("SDL_Init")(flags);
}

bool qsdlStandin_SDL_WaitEvent(SDL_Event *event)
{
    static const auto wait = native<decltype(SDL_WaitEvent)>("SDL_WaitEvent");
    const bool got = wait(event);
    tearDownDestroyedWindows();
    return got;
}
