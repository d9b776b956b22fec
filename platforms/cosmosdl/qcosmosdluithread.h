#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace QCOSMOSDL_NAMESPACE {

// The SDL thread. It initialises SDL, so SDL treats it as its main thread, and it is the only
// thread that calls SDL on windows, surfaces, cursors, displays, the clipboard or the theme.
// (A large flush lets its caller copy rows into the window surface's pixels meanwhile, while
// the SDL thread holds the surface and waits for them before presenting it.)
// The Qt thread hands work over with call(), which blocks until the work has run there: the
// work may therefore read and write the caller's locals without a lock. Work that has taken
// all it needs from the caller may let it go on early with releaseCaller(); from then on it
// must not touch anything of the caller's, its own captures included (they live in the
// caller's frame), and it still ends before any later call's work begins. Events travel the
// other way through the integration's queue.
//
// Work that need not happen at once (showing a window, which waits for the window manager) can
// be deferred: it runs on the Qt thread once the current pass of its event loop is over, or
// before the next call() that does not say it may overtake deferred work, and its owner can
// still cancel it until then. A window shown and hidden again within one pass thus costs
// nothing, as on X11, where both requests reach the window manager only after the pass.
class QCosmoSdlUiThread
{
public:
    enum class Deferred { RunFirst, MayOvertake };

    bool start(QString *error);
    void run();
    void call(const std::function<void()> &function, Deferred deferred = Deferred::RunFirst);
    void releaseCaller();
    void defer(const void *owner, std::function<void()> work);
    bool cancelDeferred(const void *owner);
    void runDeferred();
    void stop();
    void dispatch(SDL_Event &event);

    bool isRunning() const { return sdlThread.joinable(); }
    bool handOverWaiting();

    // SDL window ids whose surface still shows a complete flushed frame; SDL thread only.
    QSet<quint32> presentedWindows;
    std::thread sdlThread;
    std::atomic<bool> stopRequested{ false };

private:
    struct HandOver;

    bool runHandOvers();
    void finish(HandOver *handOver, bool ran);

    // The hand-overs waiting to run, oldest first; each lives in its caller's frame.
    std::mutex handOverMutex;
    std::condition_variable handedBack;
    HandOver *firstWaiting = nullptr;
    HandOver *lastWaiting = nullptr;
    // The SDL thread is about to wait, or waits, in SDL_WaitEvent, and whether a hand-over has
    // already pushed the event that wakes it.
    bool sdlThreadWaits = false;
    bool wakeUpPushed = false;
    // Set once the SDL thread's loop has ended: no hand-over would run any more.
    bool handOversClosed = false;
    // SDL thread only: the hand-over whose caller waits for the work running now.
    HandOver *runningHandOver = nullptr;
    // Qt thread only: deferred work, oldest first.
    QList<std::pair<const void *, std::function<void()>>> deferredWork;
};

} // namespace QCOSMOSDL_NAMESPACE
