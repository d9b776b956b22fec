// X11-host build only: the hook that sees each X event on SDL's connection before SDL does, and
// sends it to what mends it. Input is mended in qcosmosdlx11input.cpp, clipboard notices in
// qcosmosdlx11clipboard.cpp, and windows that another client destroys are noted for
// qcosmosdlx11windowteardown.cpp.
#include "qcosmosdlintegration.h"

#include <X11/Xlib.h>

namespace QCOSMOSDL_NAMESPACE {

// SDL thread, in SDL's event pump; false drops the event.
bool qcosmosdlX11EventHook(void *, XEvent *event)
{
    switch (event->type) {
    case DestroyNotify:
        return !qcosmosdlX11NoteDestroyedWindow(event);
    case GenericEvent:
    case KeyRelease:
    case MappingNotify:
        return qcosmosdlX11KeepInput(event);
    default:
        qcosmosdlX11EndTransferGivenUp(event);
        return qcosmosdlX11ClipboardNoticeCurrent(event);
    }
}

// SDL thread, before SDL starts: what the hook knew of the server may have changed while SDL
// was not running.
void qcosmosdlInstallX11EventHook()
{
    qcosmosdlX11ForgetInputState();
    qcosmosdlX11ForgetClipboardState();
    qcosmosdlX11ForgetDestroyedWindows();
    SDL_SetX11EventHook(qcosmosdlX11EventHook, nullptr);
}

} // namespace QCOSMOSDL_NAMESPACE
