// X11-host build only. SDL does not notice that another client has destroyed one of its windows.
// To hide a window, as it also does before destroying one, SDL asks the server whether the window
// is mapped and, if so, waits for the report that it has been unmapped. For a window that is gone
// the question fails, SDL reads an answer that was never written, and when that reads "mapped" it
// waits for ever. So such a window is hidden, with the awaited report already queued, which the
// toolkit hears as usual, and destroyed: the platform window then finds no SDL window, as after
// any destruction by SDL.
//
// The hook hears of the destruction inside SDL's event pump, and SDL pumps inside calls that go
// on using their window, and its children, after the pump: hiding a window, showing one. A window
// destroyed there would be written after it is freed. So the hook only notes the X window, and
// the SDL thread's loop tears it down once SDL_WaitEvent has returned, outside every SDL call.
#include "qcosmosdlintegration.h"

#include <X11/Xlib.h>

#include <vector>

namespace QCOSMOSDL_NAMESPACE {

namespace {

struct DestroyedWindow
{
    Display *display;
    Window window;
};

// SDL thread only.
std::vector<DestroyedWindow> destroyedWindows;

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

// SDL destroys a window's children with it, and a transient dialog is one. With the toolkit's
// xcb back end a dialog outlives its window; so it does here. Popups go with their window.
void keepDialogsOf(SDL_Window *window)
{
    int count = 0;
    SDL_Window **windows = SDL_GetWindows(&count);
    for (int i = 0; i < count; ++i) {
        SDL_Window *child = windows[i];
        const SDL_WindowFlags flags = SDL_GetWindowFlags(child);
        if (SDL_GetWindowParent(child) != window
            || (flags & (SDL_WINDOW_POPUP_MENU | SDL_WINDOW_TOOLTIP)))
            continue;
        // SDL keeps a modal window with its parent.
        if (flags & SDL_WINDOW_MODAL)
            SDL_SetWindowModal(child, false);
        SDL_SetWindowParent(child, nullptr);
    }
    SDL_free(windows);
}

} // namespace

// SDL thread, in SDL's event pump, for a DestroyNotify; true when the window was SDL's and another
// client destroyed it. A window that SDL destroys itself no longer carries its X window by the
// time the server reports it gone.
bool qcosmosdlX11NoteDestroyedWindow(XEvent *event)
{
    const XDestroyWindowEvent &destroyed = event->xdestroywindow;
    if (destroyed.event != destroyed.window)
        return false;
    if (!sdlWindowOf(destroyed.window)) {
        qcosmosdlX11ForgetWindow(destroyed.window);
        return false;
    }
    qCWarning(lcCosmoSdl, "window 0x%lx was destroyed by another X client", destroyed.window);
    destroyedWindows.push_back({ destroyed.display, destroyed.window });
    // The pump may have nothing else for SDL_WaitEvent to return with.
    SDL_Event wake;
    SDL_zero(wake);
    wake.type = SDL_EVENT_USER;
    SDL_PushEvent(&wake);
    return true;
}

// SDL thread, outside every SDL call. Tearing a window down pumps events again, which may note
// more windows.
void qcosmosdlX11TearDownDestroyedWindows()
{
    while (!destroyedWindows.empty()) {
        const DestroyedWindow destroyed = destroyedWindows.front();
        destroyedWindows.erase(destroyedWindows.begin());
        SDL_Window *window = sdlWindowOf(destroyed.window);
        if (!window)
            continue; // went with its parent
        keepDialogsOf(window);
        XEvent unmapped = {};
        unmapped.xunmap.type = UnmapNotify;
        unmapped.xunmap.display = destroyed.display;
        unmapped.xunmap.event = destroyed.window;
        unmapped.xunmap.window = destroyed.window;
        XPutBackEvent(destroyed.display, &unmapped);
        SDL_HideWindow(window);
        SDL_DestroyWindow(window);
    }
}

void qcosmosdlX11ForgetDestroyedWindows()
{
    destroyedWindows.clear();
}

} // namespace QCOSMOSDL_NAMESPACE
