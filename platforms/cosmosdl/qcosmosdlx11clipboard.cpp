// X11-host build only. SDL learns that the clipboard has a new owner from an XFixes notice, but
// answers it by asking the server who owns the clipboard now, not by reading the owner the
// notice names. A notice read after a later change therefore passes for that change: the notice
// of the application's own publication, read after another program has taken the clipboard
// over, becomes a second update from another owner, and one change is announced twice. Every
// change of owner brings its own notice, so SDL is shown only the notice that names the present
// owner; an older one says nothing that the present owner's notice does not say.
#include "qcosmosdlintegration.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// SDL thread only; learnt anew at each start of SDL.
int noticeType = -1;
Atom clipboard = None;

} // namespace

// SDL thread, before SDL handles the event.
bool qcosmosdlX11ClipboardNoticeCurrent(XEvent *event)
{
    Display *display = event->xany.display;
    if (noticeType < 0) {
        int eventBase = 0, errorBase = 0;
        noticeType = XFixesQueryExtension(display, &eventBase, &errorBase)
                ? eventBase + XFixesSelectionNotify
                : 0;
        clipboard = XInternAtom(display, "CLIPBOARD", False);
    }
    if (noticeType == 0 || event->type != noticeType)
        return true;
    const auto *notice = reinterpret_cast<const XFixesSelectionNotifyEvent *>(event);
    if (notice->subtype != XFixesSetSelectionOwnerNotify || notice->selection != clipboard)
        return true;
    return XGetSelectionOwner(display, clipboard) == notice->owner;
}

void qcosmosdlX11ForgetClipboardState()
{
    noticeType = -1;
    clipboard = None;
}

} // namespace QCOSMOSDL_NAMESPACE
