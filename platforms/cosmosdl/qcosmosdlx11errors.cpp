// X11-host build only. SDL wakes its event loop by sending a client message to one of its
// windows over a second X connection. When the SDL thread destroys that window at the same
// moment, the server may see the destruction first and answer the wake-up with BadWindow;
// Xlib's default handler would end the process for it. Such a wake-up is moot: its window is
// gone and the SDL thread is awake anyway.
#include "qcosmosdlintegration.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace QCOSMOSDL_NAMESPACE {

namespace {

XErrorHandler previousHandler = nullptr;

int ignoreLostWakeUps(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

} // namespace

void qcosmosdlInstallX11ErrorHandler()
{
    XErrorHandler current = XSetErrorHandler(ignoreLostWakeUps);
    if (current != ignoreLostWakeUps)
        previousHandler = current;
}

} // namespace QCOSMOSDL_NAMESPACE
