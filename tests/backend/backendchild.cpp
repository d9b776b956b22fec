// A program the back end's tests run beside themselves, for what a test process cannot do to
// itself: start the toolkit with other settings, or tear the integration down. It reports on
// standard output, one fact a line.
#include <cosmosdltest.h>
#include <qcosmosdlscreen.h>
#include <qcosmosdlwindow.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>
#include <QtGui/qpa/qwindowsysteminterface.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

// Last: Xlib's macros would otherwise rename parts of the toolkit's headers.
#include "lostwakeup.h"

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

using namespace CosmoSdlTest;

namespace {

void say(const QByteArray &line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

qsizetype threadCount()
{
    return QDir(u"/proc/self/task"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

quint32 sdlId(QWidget *widget)
{
    return static_cast<QCosmoSdlWindow *>(widget->windowHandle()->handle())->sdlWindowId;
}

// Reports every processQueue that reaches the integration, and whether it was still live.
class QueueWatcher : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            say("processQueue instance=" + QByteArray::number(integration() != nullptr));
        return false;
    }
};

int platform(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    say("platform " + QGuiApplication::platformName().toUtf8());
    say("integration " + QByteArray(integration() ? "yes" : "no"));
    say("thread " + QByteArray(integration()->uiThread.isRunning() ? "running" : "stopped"));
    say("screens " + QByteArray::number(QGuiApplication::screens().size()));
    return 0;
}

// Windows open, three screens and events waiting: then the application goes.
int teardown(int argc, char **argv)
{
    // Runtimes that start a helper thread with the first thread (ThreadSanitizer's) are
    // counted before the baseline is taken.
    std::thread([] { }).join();
    const qsizetype threadsBefore = threadCount();
    auto *app = new QApplication(argc, argv);

    const QRect first = QGuiApplication::primaryScreen()->geometry();
    const char *names[] = { "second", "third" };
    for (int i = 0; i < 2; ++i) {
        QCosmoSdlDisplayInfo info;
        info.id = 1001 + i;
        info.name = QString::fromLatin1(names[i]);
        info.geometry = info.availableGeometry = first.translated(first.width() * (i + 1), 0);
        auto *screen = new QCosmoSdlScreen(info);
        integration()->screens.append(screen);
        QWindowSystemInterface::handleScreenAdded(screen, false);
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QByteArray name = screen->name().toUtf8();
        QObject::connect(screen, &QObject::destroyed, [name] {
            say("screen removed " + name + " instance=" + QByteArray::number(integration() != nullptr));
        });
    }
    say("screens " + QByteArray::number(screens.size()));

    auto *one = new QWidget;
    auto *two = new QWidget;
    one->setGeometry(100, 100, 200, 100);
    two->setGeometry(400, 100, 200, 100);
    one->show();
    two->show();
    if (!QTest::qWaitForWindowExposed(one) || !QTest::qWaitForWindowExposed(two))
        return 2;

    // Events that wait for the Qt thread when the application goes.
    static QueueWatcher watcher;
    integration()->installEventFilter(&watcher);
    const quint32 id = sdlId(one);
    onSdlThread([id] {
        for (int i = 0; i < 5; ++i) {
            SDL_Event event;
            SDL_zero(event);
            event.type = SDL_EVENT_MOUSE_MOTION;
            event.motion.windowID = id;
            event.motion.x = float(i);
            SDL_PushEvent(&event);
        }
    });
    QDeadlineTimer deadline(10000);
    qsizetype pending = 0;
    while (pending < 5 && !deadline.hasExpired()) {
        std::this_thread::yield();
        std::lock_guard<std::mutex> lock(integration()->queueMutex);
        pending = qsizetype(integration()->eventQueue.size());
    }
    say("pending " + QByteArray::number(pending >= 5));

    delete app;
    say("instance " + QByteArray::number(integration() != nullptr));
    say("threads " + QByteArray(threadCount() == threadsBefore ? "as before" : "left over"));
    return 0;
}

// The SDL thread stops while a window is open; later work handed to it must not run.
int callAfterStop(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QWindow window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    integration()->uiThread.stop();
    say("stopped " + QByteArray(integration()->uiThread.isRunning() ? "no" : "yes"));
    bool ran = false;
    onSdlThread([&ran] { ran = true; });
    say("ran " + QByteArray(ran ? "yes" : "no"));
    window.setTitle(u"after stop"_qs);
    window.destroy();
    say("done");
    return 0;
}

// The SDL thread stops while a window is open and the wake-up that stop sends is lost.
int stopWithLostWakeUp(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QWindow window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    LostWakeUp lost;
    if (!lost.hold(static_cast<QCosmoSdlWindow *>(window.handle())->sdlWindowId,
                   LostWakeUp::AtNextWakeUp))
        return 2;

    // A stop that waits for SDL's next unrelated event would wait here for good: not a matter of
    // time, so the watchdog leaves SDL_Quit, slow under a sanitizer, all the time it may need.
    std::mutex mutex;
    std::condition_variable returned;
    bool stopped = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!returned.wait_for(lock, std::chrono::seconds(60), [&] { return stopped; })) {
            say("stop still waiting after 60 s");
            std::_Exit(3);
        }
    });
    integration()->uiThread.stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    returned.notify_one();
    watchdog.join();
    say("wake-up lost " + QByteArray(lost.tookWakeUp() ? "yes" : "no"));
    say("next wake-up after " + QByteArray::number(lost.nextWakeUpMs()) + " ms");
    say("stopped " + QByteArray(integration()->uiThread.isRunning() ? "no" : "yes"));
    return 0;
}

// SDL refuses the window; afterwards the SDL thread stops, so that any SDL work the window
// still hands over shows as a warning.
int failedWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QRasterWindow window;
    window.setGeometry(0, 0, 200, 100);
    // SDL refuses every window while told to use an X visual that does not exist.
    onSdlThread([] {
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "0x7ffffff0");
        SDL_SetError("no visual 0x7ffffff0");
    });
    window.create();
    onSdlThread([] { SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID); });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    say("winId " + QByteArray::number(window.winId()));
    window.setTitle(QStringLiteral("refused"));
    window.resize(300, 100);
    integration()->uiThread.stop();
    window.destroy();
    say("done");
    return 0;
}

class PaintingWindow : public QRasterWindow
{
public:
    bool repaint = false;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
        if (repaint)
            update();
    }
};

// Top-level windows and popups on them made, shown, resized, hidden and deleted in a row, while
// another window repaints without pause.
int churn(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 0;
    PaintingWindow busy;
    busy.repaint = true;
    busy.setGeometry(0, 0, 300, 100);
    busy.show();
    int done = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto top = std::make_unique<PaintingWindow>();
        top->setGeometry(400, 100 + done % 7 * 20, 300, 200);
        top->show();
        auto popup = std::make_unique<PaintingWindow>();
        popup->setFlags(Qt::Popup);
        popup->setTransientParent(top.get());
        popup->setGeometry(450, 150, 120, 160);
        popup->show();
        top->resize(320 + done % 5 * 10, 220);
        popup->resize(140, 120);
        popup->hide();
        top->hide();
        if (++done == rounds) {
            timer.stop();
            QGuiApplication::quit();
        }
    });
    timer.start(1);
    const int result = QGuiApplication::exec();
    say("platform " + QGuiApplication::platformName().toUtf8());
    say("rounds " + QByteArray::number(done));
    return result;
}

// Another X client destroys the shown window behind the program's back: the window is no longer
// exposed, the program goes on using it, and ends as usual.
int destroyedByAnotherClient(int argc, char **argv)
{
    {
        QGuiApplication app(argc, argv);
        PaintingWindow window;
        window.setGeometry(100, 100, 300, 200);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 2;
        say("winId " + QByteArray::number(window.winId()));
        const QStringList close{ QStringLiteral("windowclose"), QString::number(window.winId()) };
        if (QProcess::execute(QStringLiteral("xdotool"), close) != 0)
            return 3;
        if (!QTest::qWaitFor([&] { return !window.isExposed(); }, 20000))
            return 4;
        say("not exposed");
        window.setTitle(QStringLiteral("after"));
        window.resize(320, 220);
        window.update();
        window.hide();
        window.show();
        window.hide();
    }
    say("done");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "platform")
        return platform(argc, argv);
    if (mode == "teardown")
        return teardown(argc, argv);
    if (mode == "call-after-stop")
        return callAfterStop(argc, argv);
    if (mode == "stop-with-lost-wake-up")
        return stopWithLostWakeUp(argc, argv);
    if (mode == "failed-window")
        return failedWindow(argc, argv);
    if (mode == "churn")
        return churn(argc, argv);
    if (mode == "destroyed-by-another-client")
        return destroyedByAnotherClient(argc, argv);
    std::fprintf(stderr,
                 "usage: %s platform|teardown|call-after-stop|stop-with-lost-wake-up|"
                 "failed-window|churn ROUNDS|destroyed-by-another-client\n",
                 argv[0]);
    return 1;
}
