// Leaves the SDL thread as a lost wake-up leaves it: asleep in SDL_WaitEvent, with work or a
// stop handed to it and nothing on the way that would wake it.
//
// SDL can be woken only once it has taken its last look at its queue before it sleeps, and a
// wake-up sent in the few instructions before that is lost; no callback of SDL's runs there, so
// that moment cannot be held. The hold here has the same outcome: it keeps the SDL thread inside
// SDL's pump, where SDL cannot be woken either (an X event hook, for a client message the test
// sends), lets the Qt thread send its wake-up meanwhile, and takes the first wake-up event out
// of SDL's queue before SDL looks there. Every other X event goes on to the plugin's own hook.
//
// Held until the next wake-up, the SDL thread stays in the pump until a wake-up is queued again,
// and the time from the lost one to that one is what the sender took to send it again.
#pragma once

#include <cosmosdltest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace CosmoSdlTest {

class LostWakeUp
{
public:
    enum Release { AfterLostWakeUp, AtNextWakeUp };

    LostWakeUp() : display(XOpenDisplay(nullptr)) { }
    ~LostWakeUp()
    {
        if (display)
            XCloseDisplay(display);
    }

    // Holds the SDL thread in its pump, which an X event for the SDL window of windowId brings it
    // to, in a wait for events that no hand-over has woken yet.
    bool hold(quint32 windowId, Release when = AfterLostWakeUp)
    {
        if (!display)
            return false;
        release = when;
        holdAtom = XInternAtom(display, "DRAVONI_HOLD_PUMP", False);
        Window target = None;
        onSdlThread([&] {
            SDL_Window *window = SDL_GetWindowFromID(windowId);
            target = window ? Window(SDL_GetNumberProperty(SDL_GetWindowProperties(window),
                                                           SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0))
                            : None;
            SDL_SetX11EventHook(holdInPump, this);
        });
        if (target == None)
            return false;
        // That hand-over woke SDL's wait with an event of its own. Once an event pushed after it
        // has been captured, SDL has taken that one too and waits afresh.
        SDL_Event marker;
        SDL_zero(marker);
        marker.type = markerType;
        SDL_PushEvent(&marker);
        const QDeadlineTimer deadline(10000);
        while (!markerCaptured()) {
            if (deadline.hasExpired())
                return false;
            std::this_thread::yield();
        }
        XEvent message = {};
        message.xclient.type = ClientMessage;
        message.xclient.window = target;
        message.xclient.message_type = holdAtom;
        message.xclient.format = 32;
        XSendEvent(display, target, False, NoEventMask, &message);
        XFlush(display);
        std::unique_lock<std::mutex> lock(mutex);
        return held.wait_for(lock, std::chrono::seconds(10), [this] { return holding; });
    }

    // Whether a wake-up came while the SDL thread was held, and was taken.
    bool tookWakeUp() const { return took; }

    // Held until the next wake-up: the milliseconds from the lost wake-up to the next, or -1 when
    // none came within 30 s.
    qint64 nextWakeUpMs() const { return nextAfter; }

    void restoreHook()
    {
        onSdlThread([] { qcosmosdlInstallX11EventHook(); });
    }

private:
    static constexpr quint32 markerType = SDL_EVENT_USER + 0x7fd;

    static bool markerCaptured()
    {
        std::lock_guard<std::mutex> lock(integration()->queueMutex);
        for (const QCosmoSdlEvent &record : integration()->eventQueue) {
            if (record.event.type == markerType)
                return true;
        }
        return false;
    }

    static bool holdInPump(void *data, XEvent *event)
    {
        auto *self = static_cast<LostWakeUp *>(data);
        if (event->type != ClientMessage || event->xclient.message_type != self->holdAtom)
            return qcosmosdlX11EventHook(nullptr, event);
        if (event->xclient.data.l[0] == 0) {
            // SDL may have read this one in its wait, where a wake-up still reaches it. A second
            // message, read in here, is the first thing SDL's pump finds after the wait.
            XEvent second = *event;
            second.xclient.data.l[0] = 1;
            XSendEvent(event->xany.display, event->xclient.window, False, NoEventMask, &second);
            XSync(event->xany.display, False);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->holding = true;
        }
        self->held.notify_all();
        const QDeadlineTimer deadline(10000);
        SDL_Event wakeUp;
        while (SDL_PeepEvents(&wakeUp, 1, SDL_GETEVENT, SDL_EVENT_USER, SDL_EVENT_USER) != 1) {
            if (deadline.hasExpired())
                return false;
            std::this_thread::yield();
        }
        self->took = true;
        if (self->release == AtNextWakeUp) {
            QElapsedTimer since;
            since.start();
            const QDeadlineTimer next(30000);
            while (SDL_PeepEvents(&wakeUp, 1, SDL_PEEKEVENT, SDL_EVENT_USER, SDL_EVENT_USER) != 1) {
                if (next.hasExpired())
                    return false;
                std::this_thread::yield();
            }
            self->nextAfter = since.elapsed();
        }
        return false;
    }

    Display *display;
    std::atomic<Atom> holdAtom{ None };
    std::mutex mutex;
    std::condition_variable held;
    bool holding = false;
    std::atomic<bool> took{ false };
    Release release = AfterLostWakeUp;
    std::atomic<qint64> nextAfter{ -1 };
};

} // namespace CosmoSdlTest
