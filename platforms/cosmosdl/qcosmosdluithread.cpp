#include "qcosmosdluithread.h"
#include "qcosmosdlintegration.h"

#include <QtGui/QGuiApplication>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <system_error>

namespace QCOSMOSDL_NAMESPACE {

namespace {

struct InitResult
{
    bool ok = false;
    QString error;
};

// One hand-over of call(): the function, and the Qt thread's wait for it to have run.
struct HandOver
{
    const std::function<void()> *function;
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
};

void QCOSMOSDL_SDLCALL runFunction(void *userData)
{
    auto *handOver = static_cast<HandOver *>(userData);
    (*handOver->function)();
    std::lock_guard<std::mutex> lock(handOver->mutex);
    handOver->done = true;
    handOver->ran.notify_one();
}

void threadBody(QCosmoSdlUiThread *self, std::promise<InitResult> *init, std::string name,
                std::string version, std::string id)
{
    SDL_SetAppMetadata(name.c_str(), version.c_str(), id.c_str());
    SDL_SetHint("SDL_APP_ID", id.c_str());
    SDL_SetHint("SDL_NO_SIGNAL_HANDLERS", "1");
    SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
    SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "1");
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
#if !defined(QCOSMOSDL_WINDOWS_HOST)
    // The native handles the plugin reports are X11 windows; SDL would prefer Wayland.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    qcosmosdlInstallX11ErrorHandler();
#endif
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        init->set_value({ false, QString::fromUtf8(SDL_GetError()) });
        return;
    }
    init->set_value({ true, QString() });
    self->run();
    if (QCosmoSdlIntegration::s_instance)
        QCosmoSdlIntegration::s_instance->platformCursor.release();
    SDL_Quit();
}

} // namespace

bool QCosmoSdlUiThread::start(QString *error)
{
    std::promise<InitResult> init;
    std::future<InitResult> result = init.get_future();

    const std::string name = QCoreApplication::applicationName().toStdString();
    const std::string version = QCoreApplication::applicationVersion().toStdString();
    std::string id = QGuiApplication::desktopFileName().toStdString();
    if (id.empty())
        id = name;

    try {
        sdlThread = std::thread(threadBody, this, &init, name, version, id);
    } catch (const std::system_error &e) {
        *error = QStringLiteral("cannot start the SDL thread: %1").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }

    InitResult outcome = result.get();
    if (outcome.ok)
        return true;
    sdlThread.join();
    *error = outcome.error;
    return false;
}

void QCosmoSdlUiThread::run()
{
    SDL_Event event;
    while (!stopRequested.load()) {
        if (!SDL_WaitEvent(&event))
            continue;
        dispatch(event);
    }
}

void QCosmoSdlUiThread::call(const std::function<void()> &function)
{
    // Without a running SDL thread SDL would run the function at once on this thread, against
    // an SDL that is not (or no longer) initialised.
    if (!sdlThread.joinable()) {
        qWarning("cosmosdl: SDL_RunOnMainThread: %s", "the SDL thread is not running");
        return;
    }
    // SDL looks for queued functions before it decides to sleep and only then becomes wakeable,
    // so a function queued in between would wait for the next unrelated event (seconds, or for
    // ever). An event pushed after queueing always wakes it: SDL checks its event queue and
    // becomes wakeable under one lock. The capture drops the wake-up event.
    HandOver handOver{ &function };
    if (!SDL_RunOnMainThread(runFunction, &handOver, false)) {
        qWarning("cosmosdl: SDL_RunOnMainThread: %s", SDL_GetError());
        return;
    }
    SDL_Event wake;
    SDL_zero(wake);
    wake.type = SDL_EVENT_USER;
    SDL_PushEvent(&wake);
    std::unique_lock<std::mutex> lock(handOver.mutex);
    handOver.ran.wait(lock, [&] { return handOver.done; });
}

void QCosmoSdlUiThread::stop()
{
    if (!sdlThread.joinable())
        return;
    stopRequested.store(true);
    SDL_Event wake;
    SDL_zero(wake);
    wake.type = SDL_EVENT_USER;
    SDL_PushEvent(&wake);
    sdlThread.join();
}

} // namespace QCOSMOSDL_NAMESPACE
