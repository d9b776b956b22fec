// X11-host build only. SDL's X11 driver takes a key release that the X server stamps within a
// millisecond of a later press of the same key for the release half of an auto-repeat, and
// drops it. That guess dates from servers that repeat a held key as release and press pairs;
// SDL asks the server for detectable auto-repeat, under which a held key repeats as presses
// alone, so every release that arrives is real. Without this, a key typed twice in quick
// succession (by an input program, a remote desktop, or on a loaded server) loses its first
// release and its second press turns into a repeat.
#include "qcosmosdlintegration.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// SDL thread, before SDL handles the event. SDL stamps key events with its own clock and reads
// a release's server time only to pair it with a press; two milliseconds earlier, it pairs
// with none, as no press queued behind the release is older than it. Every release is moved,
// not only those with a press queued at the moment: SDL looks again later, when more events
// may have come in.
bool keepKeyReleases(XEvent *event)
{
    if (event->type != KeyRelease)
        return true;
    static int detectable = -1;
    if (detectable < 0) {
        Bool supported = False;
        detectable = XkbGetDetectableAutoRepeat(event->xany.display, &supported) && supported;
    }
    if (detectable)
        event->xkey.time -= 2;
    return true;
}

// SDL takes one hook. False: SDL leaves the event alone.
bool beforeSdl(void *, XEvent *event)
{
    if (event->type == DestroyNotify)
        return !qcosmosdlForgetDestroyedWindow(event);
    return keepKeyReleases(event);
}

} // namespace

void qcosmosdlInstallX11EventHook()
{
    SDL_SetX11EventHook(beforeSdl, nullptr);
}

} // namespace QCOSMOSDL_NAMESPACE
