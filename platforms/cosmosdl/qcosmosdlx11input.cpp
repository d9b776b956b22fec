// X11-host build only: the input that SDL's X11 driver reads wrongly, mended in the X11 event hook
// before SDL reads it.
//
// Key releases. SDL's X11 driver takes a key release that the X server stamps within a
// millisecond of a later press of the same key for the release half of an auto-repeat, and
// drops it. That guess dates from servers that repeat a held key as release and press pairs;
// SDL asks the server for detectable auto-repeat, under which a held key repeats as presses
// alone, so every release that arrives is real. Without this, a key typed twice in quick
// succession (by an input program, a remote desktop, or on a loaded server) loses its first
// release and its second press turns into a repeat.
//
// Buttons: qcosmosdlx11buttonfilter.cpp.
#include "qcosmosdlintegration.h"
#include "qcosmosdlx11buttonfilter.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// SDL thread only.
int detectableAutoRepeat = -1;
QCosmoSdlX11ButtonFilter buttonFilter;

// SDL stamps key events with its own clock and reads a release's server time only to pair it
// with a press; two milliseconds earlier, it pairs with none, as no press queued behind the
// release is older than it. Every release is moved, not only those with a press queued at the
// moment: SDL looks again later, when more events may have come in.
void keepKeyRelease(XEvent *event)
{
    if (detectableAutoRepeat < 0) {
        Bool supported = False;
        detectableAutoRepeat =
                XkbGetDetectableAutoRepeat(event->xany.display, &supported) && supported;
    }
    if (detectableAutoRepeat)
        event->xkey.time -= 2;
}

} // namespace

// SDL thread, before SDL handles the event; false drops it.
bool qcosmosdlX11KeepInput(XEvent *event)
{
    if (event->type == KeyRelease) {
        keepKeyRelease(event);
        return true;
    }
    return buttonFilter.keep(event);
}

void qcosmosdlX11ForgetInputState()
{
    detectableAutoRepeat = -1;
    buttonFilter = QCosmoSdlX11ButtonFilter();
}

} // namespace QCOSMOSDL_NAMESPACE
