#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <thread>

namespace QCOSMOSDL_NAMESPACE {

// The SDL thread. It initialises SDL, so SDL treats it as its main thread, and it is the only
// thread that touches SDL windows, surfaces, cursors, displays, the clipboard or the theme.
// The Qt thread hands work over with call(), which blocks until the work has run there: the
// work may therefore read and write the caller's locals without a lock. Events travel the
// other way through the integration's queue.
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
};

} // namespace QCOSMOSDL_NAMESPACE
