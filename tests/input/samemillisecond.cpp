/*
 * Rewrites timestamps from inside SDL's X11 event hook. The constructor installs the hook on the
 * SDL thread; for a counted release, the hook peeks through Xlib's queue until the matching press
 * turns up, copies its time and passes the event on. The destructor puts the plugin's hook back.
 */
#include "samemillisecond.h"

#include <cosmosdltest.h>

#include <QtCore/QDeadlineTimer>

#include <chrono>
#include <thread>

// Last: Xlib's macros would otherwise rename parts of the toolkit's headers.
#include <X11/Xlib.h>

namespace InputTest {

using namespace CosmoSdlTest;

namespace {

struct NextPress
{
    unsigned int keycode;
    bool found = false;
    Time time = 0;
};

Bool findNextPress(Display *, XEvent *event, XPointer data)
{
    auto *next = reinterpret_cast<NextPress *>(data);
    // The scan goes on through the whole queue, so only the first match may count: a later press
    // would overwrite its time.
    if (!next->found && event->type == KeyPress && event->xkey.keycode == next->keycode) {
        next->found = true;
        next->time = event->xkey.time;
    }
    return False; // takes nothing out of the queue
}

} // namespace

SameMillisecond::SameMillisecond(const char *keysymName, int releases)
    : keysym(XStringToKeysym(keysymName)), releasesLeft(releases)
{
    onSdlThread([this] { SDL_SetX11EventHook(stamp, this); });
}

SameMillisecond::~SameMillisecond()
{
    onSdlThread([] { qcosmosdlInstallX11EventHook(); });
}

bool SameMillisecond::stamp(void *data, XEvent *event)
{
    auto *self = static_cast<SameMillisecond *>(data);
    if (event->type == KeyRelease && self->releasesLeft > 0
        && event->xkey.keycode == XKeysymToKeycode(event->xany.display, self->keysym)) {
        // Counted before the wait, so a release whose press never comes is used up too, but not
        // stamped.
        --self->releasesLeft;
        NextPress next{ event->xkey.keycode };
        XEvent unused;
        const QDeadlineTimer deadline(20000);
        // The predicate never accepts an event, so only a found press or the 20-second deadline
        // ends this loop.
        while (!XCheckIfEvent(event->xany.display, &unused, findNextPress,
                              reinterpret_cast<XPointer>(&next))
               && !next.found && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (next.found) {
            event->xkey.time = next.time;
            ++self->stampedReleases;
        }
    }
    return qcosmosdlX11EventHook(nullptr, event);
}

} // namespace InputTest
