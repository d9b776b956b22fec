#include "qcosmosdluithread.h"
#include "qcosmosdlintegration.h"

#include <QtGui/QGuiApplication>

#include <chrono>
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

// The one function SDL calls back: it runs the work that call() handed over. On a Windows host
// SDL is a Windows library and calls it by that convention.
void QCOSMOSDL_SDLCALL runFunction(void *userData)
{
    (*static_cast<const std::function<void()> *>(userData))();
}

// The caller's wait for its work, which SDL was not asked to wait for.
class HandOver
{
public:
    void start() { started.store(true); }
    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ran.notify_one();
    }
    // SDL points its wake-up at a window only after its last look at the queue: a wake-up sent
    // in between is lost, and the work would wait for the next event, or for the pump that an
    // SDL built with D-Bus runs every 3 s (a Windows SDL has none). So a wait whose work has not
    // even started after a millisecond wakes the SDL thread again.
    template<typename WakeUp>
    void wait(WakeUp wakeUp)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ran.wait_for(lock, std::chrono::milliseconds(1), [this] { return done; })) {
            if (started.load())
                continue;
            lock.unlock();
            wakeUp();
            lock.lock();
        }
    }

private:
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    std::atomic<bool> started{ false };
};

void pushWakeUp()
{
    SDL_Event wake;
    SDL_zero(wake);
    wake.type = SDL_EVENT_USER;
    SDL_PushEvent(&wake);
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
    // Window surfaces in SDL's own framebuffer (shared memory on X11, GDI on Windows), never
    // through an OpenGL texture: without a GPU that is a software rasteriser, and SDL would
    // replace the X window, whose id the toolkit already holds, by one fit for OpenGL. Above
    // the environment, which would otherwise win over a hint.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
#if !defined(QCOSMOSDL_WINDOWS_HOST)
    // The native handles the plugin reports are X11 windows; SDL would prefer Wayland.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    qcosmosdlInstallX11ErrorHandler();
    qcosmosdlInstallX11EventHook();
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
        waitState.store(Waiting);
        const bool got = SDL_WaitEvent(&event);
        waitState.store(Busy);
#if !defined(QCOSMOSDL_WINDOWS_HOST)
        qcosmosdlX11TearDownDestroyedWindows();
#endif
        if (!got)
            continue;
        dispatch(event);
    }
    {
        std::lock_guard<std::mutex> lock(loopMutex);
        loopEnded = true;
    }
    loopEndedChanged.notify_one();
}

void QCosmoSdlUiThread::call(const std::function<void()> &function)
{
    // Without a running SDL thread SDL would run the function at once on this thread, against an
    // SDL that is not (or no longer) initialised.
    if (!sdlThread.joinable()) {
        qWarning("cosmosdl: the SDL thread is not running");
        return;
    }
    // SDL is not asked to wait: the wake-up below has to go out after the work is queued.
    HandOver handOver;
    const std::function<void()> work = [&handOver, &function] {
        handOver.start();
        function();
        handOver.finish();
    };
    if (!SDL_RunOnMainThread(runFunction, const_cast<std::function<void()> *>(&work), false)) {
        qWarning("cosmosdl: SDL_RunOnMainThread: %s", SDL_GetError());
        return;
    }
    int waiting = Waiting;
    if (waitState.compare_exchange_strong(waiting, WakeUpPushed))
        pushWakeUp();
    handOver.wait(pushWakeUp);
}

void QCosmoSdlUiThread::stop()
{
    if (!sdlThread.joinable())
        return;
    stopRequested.store(true);
    // Its wake-up can be lost as a call's can, and SDL's periodic pump, where it has one, ends no
    // wait: it returns no event. So the SDL thread is woken again until its loop ends.
    {
        std::unique_lock<std::mutex> lock(loopMutex);
        while (!loopEnded) {
            pushWakeUp();
            loopEndedChanged.wait_for(lock, std::chrono::milliseconds(1),
                                      [this] { return loopEnded; });
        }
    }
    sdlThread.join();
}

} // namespace QCOSMOSDL_NAMESPACE
