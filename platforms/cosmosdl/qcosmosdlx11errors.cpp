// X11-host build only. Xlib's default handler ends the process on any X error. The toolkit's own
// X11 back end logs each error and goes on, and so does this one: an error costs at most what the
// failed request would have done (a frame, a property). Two kinds are expected and say less:
// - SDL wakes its event loop by sending a client message to one of its windows over a second X
//   connection. When the SDL thread destroys that window at the same moment, the server may see
//   the destruction first and answer the wake-up with BadWindow. Its window is gone and the SDL
//   thread is awake anyway: nothing is logged.
// - Another client may destroy a window of the application at any time (a window manager's
//   kill, `xdotool windowclose`). SDL goes on using it until it hears so, and every such request
//   fails with BadWindow or BadDrawable, as the toolkit's xcb back end sees them too. One line
//   says which window is gone.
// An error handler must make no X requests, so the application's windows are remembered as SDL
// makes them: a BadDrawable may as well name a pixmap.
#include "qcosmosdlintegration.h"

#include <X11/Xlibint.h>
#include <X11/Xproto.h>

#include <mutex>
#include <unordered_set>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// Any thread may meet an X error; the SDL thread alone adds and removes windows.
std::mutex windowsMutex;
std::unordered_set<XID> ownWindows;

bool isOwnWindow(XID resource)
{
    std::lock_guard<std::mutex> lock(windowsMutex);
    return ownWindows.count(resource) != 0;
}

// A window that the failing connection made itself existed once: the server no longer knows it
// because it has been destroyed.
bool aboutOwnGoneWindow(Display *display, const XErrorEvent *error)
{
    if ((error->resourceid & ~display->resource_mask) != display->resource_base)
        return false;
    return error->error_code == BadWindow
            || (error->error_code == BadDrawable && isOwnWindow(error->resourceid));
}

// Xlib's text for the error up to its explanation: "BadValue", "BadDevice", or the number of
// an error that no extension on the connection names.
void errorName(Display *display, int code, char *name, int size)
{
    XGetErrorText(display, code, name, size);
    for (char *c = name; *c; ++c) {
        if (*c == ' ' || *c == ',' || *c == '(') {
            *c = '\0';
            break;
        }
    }
}

int logError(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    if (aboutOwnGoneWindow(display, error)) {
        qCWarning(lcCosmoSdl, "X error %s of request %d.%d: window 0x%lx is gone",
                  error->error_code == BadWindow ? "BadWindow" : "BadDrawable",
                  int(error->request_code), int(error->minor_code), error->resourceid);
        return 0;
    }
    char name[128];
    errorName(display, error->error_code, name, sizeof name);
    qCWarning(lcCosmoSdl, "X error %s of request %d.%d, resource 0x%lx", name,
              int(error->request_code), int(error->minor_code), error->resourceid);
    return 0;
}

} // namespace

// SDL thread, as SDL makes the window.
void qcosmosdlX11RememberWindow(unsigned long xWindow)
{
    std::lock_guard<std::mutex> lock(windowsMutex);
    ownWindows.insert(xWindow);
}

// SDL thread, once the server has reported the window destroyed by SDL: no request about it
// can fail after that report.
void qcosmosdlX11ForgetWindow(unsigned long xWindow)
{
    std::lock_guard<std::mutex> lock(windowsMutex);
    ownWindows.erase(xWindow);
}

void qcosmosdlInstallX11ErrorHandler()
{
    XSetErrorHandler(logError);
}

} // namespace QCOSMOSDL_NAMESPACE
