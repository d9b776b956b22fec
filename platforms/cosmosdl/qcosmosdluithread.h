#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace QCOSMOSDL_NAMESPACE {

// The SDL thread. It initialises SDL, so SDL treats it as its main thread, and it is the only
// thread that touches SDL windows, surfaces, cursors, displays, the clipboard or the theme.
// The Qt thread hands work over with call(), which blocks until the work has run there: the
// work may therefore read and write the caller's locals without a lock. Work that has taken
// all it needs from the caller may let it go on early with releaseCaller(); from then on it
// must not touch anything of the caller's, its own captures included (they live in the
// caller's frame), and it still ends before any later call's work begins. Events travel the
// other way through the integration's queue.
class QCosmoSdlUiThread
{
public:
    bool start(QString *error);
    void run();
    void call(const std::function<void()> &function);
    void releaseCaller();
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
};

} // namespace QCOSMOSDL_NAMESPACE
