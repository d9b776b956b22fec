// X11-host build only. SDL learns that the clipboard has a new owner from an XFixes notice, but
// answers it by asking the server who owns the clipboard now, not by reading the owner the
// notice names. A notice read after a later change therefore passes for that change: the notice
// of the application's own publication, read after another program has taken the clipboard
// over, becomes a second update from another owner, and one change is announced twice. Every
// change of owner brings its own notice, so SDL is shown only the notice that names the present
// owner; an older one says nothing that the present owner's notice does not say.
//
// SDL reads another program's text into one property of its clipboard window, the same every
// time, and gives up on a program that takes more than a second to answer. The program answers
// all the same, and a text sent in pieces (INCR) waits for each piece to be taken away: SDL's
// next read in pieces, from whichever program owns the clipboard by then, takes the old text's
// pieces for its own. Outside SDL's reads nothing is due in that property, so what comes there
// is taken away, as a reader would, until the old transfer ends.
#include "qcosmosdlclipboard.h"
#include "qcosmosdlintegration.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// SDL thread only; learnt anew at each start of SDL.
int noticeType = -1;
Atom clipboard = None;
Atom selectionProperty = None;
Atom incr = None;

} // namespace

// SDL thread, before SDL handles the event.
void qcosmosdlX11EndTransferGivenUp(XEvent *event)
{
    if (QCosmoSdlClipboard::sdlReading)
        return;
    Display *display = event->xany.display;
    if (selectionProperty == None) {
        selectionProperty = XInternAtom(display, "SDL_SELECTION", False);
        incr = XInternAtom(display, "INCR", False);
    }
    Window window = None;
    if (event->type == PropertyNotify && event->xproperty.atom == selectionProperty
        && event->xproperty.state == PropertyNewValue)
        window = event->xproperty.window;
    else if (event->type == SelectionNotify && event->xselection.property == selectionProperty)
        window = event->xselection.requestor;
    if (window == None)
        return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, selectionProperty, 0, 0, False, AnyPropertyType,
                           &type, &format, &count, &left, &data)
        != Success)
        return;
    if (data)
        XFree(data);
    // A transfer in pieces starts once the program has said so, after announcing it there.
    if (type == None || (type == incr && event->type != SelectionNotify))
        return;
    XDeleteProperty(display, window, selectionProperty);
    XFlush(display);
}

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
    selectionProperty = None;
    incr = None;
}

} // namespace QCOSMOSDL_NAMESPACE
