#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <atomic>
#include <functional>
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
    // queued just before misses the wake-up. So a call pushes an event of its own while the SDL
    // thread is inside SDL_WaitEvent, once per wait: SDL looks at its event queue and becomes
    // wakeable under one lock, so a pushed event is never missed.
    enum WaitState { Busy, Waiting, WakeUpPushed };
    std::atomic<int> waitState{ Busy };
};

} // namespace QCOSMOSDL_NAMESPACE
