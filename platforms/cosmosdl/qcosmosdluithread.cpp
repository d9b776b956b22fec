#include "qcosmosdluithread.h"
#include "qcosmosdlintegration.h"

#include <QtGui/QGuiApplication>

#include <future>
#include <string>
#include <system_error>
#include <utility>

namespace QCOSMOSDL_NAMESPACE {

namespace {

struct InitResult
{
    bool ok = false;
    QString error;
};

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

// One hand-over of call(): the function, and whether it has run, once the caller may go on.
struct QCosmoSdlUiThread::HandOver
{
    const std::function<void()> *function;
    HandOver *next = nullptr;
    bool done = false;
    bool ran = false;
};

// The SDL thread runs the functions handed over between SDL events. While some wait it only
// looks for SDL events without sleeping, so each batch of hand-overs is followed by SDL's own
// event processing and neither starves the other. It sleeps in SDL_WaitEvent only with no
// hand-over waiting; a hand-over made then pushes one wake-up event (dropped by the capture),
// which SDL notices before it sleeps or which wakes it. A hand-over made while the thread works
// needs no wake-up at all.
void QCosmoSdlUiThread::run()
{
    SDL_Event event;
    while (!stopRequested.load()) {
        const bool waiting = runHandOvers();
        if (stopRequested.load())
            break;
        if (waiting ? SDL_PollEvent(&event) : SDL_WaitEvent(&event))
            dispatch(event);
        if (!waiting) {
            std::lock_guard<std::mutex> lock(handOverMutex);
            sdlThreadWaits = false;
        }
    }
    // Hand-overs that come too late are given back unrun.
    std::unique_lock<std::mutex> lock(handOverMutex);
    handOversClosed = true;
    while (HandOver *handOver = firstWaiting) {
        firstWaiting = handOver->next;
        handOver->done = true;
    }
    lastWaiting = nullptr;
    handedBack.notify_all();
}

// SDL thread: runs the hand-overs waiting now, not those made meanwhile. Tells whether more
// are waiting; if none is, the thread counts as going to sleep.
bool QCosmoSdlUiThread::runHandOvers()
{
    HandOver *batch;
    {
        std::lock_guard<std::mutex> lock(handOverMutex);
        batch = std::exchange(firstWaiting, nullptr);
        lastWaiting = nullptr;
    }
    while (batch) {
        // The caller may return, and take the hand-over with it, once its function has run.
        HandOver *next = batch->next;
        runningHandOver = batch;
        (*batch->function)();
        if (runningHandOver)
            finish(runningHandOver, true);
        batch = next;
    }
    // Decided under the lock that call() takes to queue, so that no hand-over slips in between
    // without a wake-up.
    std::lock_guard<std::mutex> lock(handOverMutex);
    if (firstWaiting)
        return true;
    sdlThreadWaits = true;
    wakeUpPushed = false;
    return false;
}

void QCosmoSdlUiThread::finish(HandOver *handOver, bool ran)
{
    runningHandOver = nullptr;
    std::lock_guard<std::mutex> lock(handOverMutex);
    handOver->ran = ran;
    handOver->done = true;
    handedBack.notify_all();
}

bool QCosmoSdlUiThread::handOverWaiting()
{
    std::lock_guard<std::mutex> lock(handOverMutex);
    return firstWaiting != nullptr;
}

void QCosmoSdlUiThread::releaseCaller()
{
    if (runningHandOver)
        finish(runningHandOver, true);
}

void QCosmoSdlUiThread::defer(const void *owner, std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (deferredWork.isEmpty() && app) {
        QMetaObject::invokeMethod(app, [] {
            if (QCosmoSdlIntegration *integration = QCosmoSdlIntegration::s_instance)
                integration->uiThread.runDeferred();
        }, Qt::QueuedConnection);
    }
    deferredWork.append({ owner, std::move(work) });
}

bool QCosmoSdlUiThread::cancelDeferred(const void *owner)
{
    return deferredWork.removeIf([owner](const auto &entry) { return entry.first == owner; }) > 0;
}

void QCosmoSdlUiThread::runDeferred()
{
    const auto work = std::exchange(deferredWork, {});
    for (const auto &entry : work)
        entry.second();
}

void QCosmoSdlUiThread::call(const std::function<void()> &function, Deferred deferred)
{
    if (deferred == Deferred::RunFirst && !deferredWork.isEmpty())
        runDeferred();
    // Without a running SDL thread nothing would ever run the function.
    if (!sdlThread.joinable()) {
        qWarning("cosmosdl: SDL_RunOnMainThread: %s", "the SDL thread is not running");
        return;
    }
    if (std::this_thread::get_id() == sdlThread.get_id()) {
        function();
        return;
    }
    HandOver handOver{ &function };
    std::unique_lock<std::mutex> lock(handOverMutex);
    if (handOversClosed) {
        lock.unlock();
        qWarning("cosmosdl: SDL_RunOnMainThread: %s", "the SDL thread has ended");
        return;
    }
    (lastWaiting ? lastWaiting->next : firstWaiting) = &handOver;
    lastWaiting = &handOver;
    if (sdlThreadWaits && !wakeUpPushed) {
        // Pushed under the lock: should the SDL thread wake for another event meanwhile, it
        // takes the hand-over (which may destroy the window SDL sends its X11 wake-up to) only
        // once the wake-up has gone out.
        wakeUpPushed = true;
        SDL_Event wake;
        SDL_zero(wake);
        wake.type = SDL_EVENT_USER;
        SDL_PushEvent(&wake);
    }
    handedBack.wait(lock, [&] { return handOver.done; });
    if (!handOver.ran)
        qWarning("cosmosdl: SDL_RunOnMainThread: %s", "the SDL thread has ended");
}

void QCosmoSdlUiThread::stop()
{
    deferredWork.clear();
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
