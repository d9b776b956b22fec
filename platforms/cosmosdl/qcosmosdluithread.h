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
// thread that calls SDL on windows, surfaces, cursors, displays, the clipboard or the theme.
// The Qt thread hands work over with call(), through SDL_RunOnMainThread, and blocks until the
// work has run there: the work may therefore read and write the caller's locals without a lock.
// SDL runs handed-over work while it pumps events, that is inside SDL_WaitEvent. Events travel
// the other way through the integration's queue.
class QCosmoSdlUiThread
{
public:
    bool start(QString *error);
    void run();
    void call(const std::function<void()> &function);
    void stop();
    void dispatch(SDL_Event &event);

    bool isRunning() const { return sdlThread.joinable(); }

    // SDL window ids whose surface still shows a complete flushed frame; SDL thread only.
    QSet<quint32> presentedWindows;
    std::thread sdlThread;
    std::atomic<bool> stopRequested{ false };

private:
    // SDL wakes its main thread for queued work only once that thread has decided to sleep; work
    // queued just before waits. So a call pushes an event of its own while the SDL thread is
    // inside SDL_WaitEvent, once per wait. SDL sees such an event at its last look at its queue,
    // or is woken by it once it sleeps; one pushed in the few instructions between the two wakes
    // nothing, and SDL sleeps on until something else wakes it. So call() and stop() push again
    // until their work has started or the loop has ended.
    enum WaitState { Busy, Waiting, WakeUpPushed };
    std::atomic<int> waitState{ Busy };
    // The SDL thread sets loopEnded under the lock before SDL_Quit, and stop() pushes only under
    // it: no wake-up reaches an SDL that has begun to quit.
    std::mutex loopMutex;
    std::condition_variable loopEndedChanged;
    bool loopEnded = false;
};

} // namespace QCOSMOSDL_NAMESPACE
