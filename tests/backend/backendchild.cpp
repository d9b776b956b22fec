// A program the back end's tests run beside themselves, for what a test process cannot do to
// itself: start the toolkit with other settings, or tear the integration down. It reports on
// standard output, one fact a line.
#include <cosmosdltest.h>
#include <qcosmosdlscreen.h>
#include <qcosmosdlwindow.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtGui/QBackingStore>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>
#include <QtGui/qpa/qwindowsysteminterface.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

// Last: Xlib's macros would otherwise rename parts of the toolkit's headers.
#include "fencedmemory.h"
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

std::atomic<int> xErrors = 0;

int countXError(Display *, XErrorEvent *)
{
    ++xErrors;
    return 0;
}

// Runs fn on SDL's main thread, which is the back end's SDL thread on either host: the Windows
// host's SDL3.dll forwards to the very SDL3 that this program links.
template<typename Fn>
void onSdlMainThread(Fn fn)
{
    SDL_RunOnMainThread([](void *data) { (*static_cast<Fn *>(data))(); }, &fn, true);
}

// SDL thread.
SDL_Window *sdlWindowShowing(WId xWindow)
{
    int count = 0;
    SDL_Window **windows = SDL_GetWindows(&count);
    SDL_Window *found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        const SDL_PropertiesID props = SDL_GetWindowProperties(windows[i]);
        if (WId(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0)) == xWindow)
            found = windows[i];
    }
    SDL_free(windows);
    return found;
}

// SDL has already made the shown window smaller when the toolkit, which has not heard of it yet,
// flushes a region of the old size that lies wholly past the new one: the text cursor at the foot
// of a maximised window, blinking just as the window manager restores the window. Reports the X
// errors that SDL's connection meets, then the size the toolkit ends with.
int flushPastTheWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // In front of the back end's own handler, which logs and drops errors (or, in the Windows
    // host's SDL3.dll, drops them as Windows would never send them).
    XSetErrorHandler(countXError);
    PaintingWindow window;
    window.setGeometry(100, 100, 400, 300);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    const WId xWindow = window.winId();
    const QSize smaller(200, 100);
    onSdlMainThread([&] {
        if (SDL_Window *shown = sdlWindowShowing(xWindow))
            SDL_SetWindowSize(shown, smaller.width(), smaller.height());
    });
    // SDL hears of the new size in its own pump; the toolkit only in its event loop, which does
    // not run meanwhile.
    QSize sdlSize;
    const QDeadlineTimer deadline(20000);
    while (sdlSize != smaller) {
        if (deadline.hasExpired()) {
            say("SDL size " + QByteArray::number(sdlSize.width()) + "x"
                + QByteArray::number(sdlSize.height()));
            return 3;
        }
        std::this_thread::yield();
        onSdlMainThread([&] {
            int w = 0;
            int h = 0;
            SDL_GetWindowSizeInPixels(sdlWindowShowing(xWindow), &w, &h);
            sdlSize = QSize(w, h);
        });
    }
    say("toolkit size " + QByteArray(window.size() == smaller ? "new" : "old"));
    QBackingStore store(&window);
    store.resize(QSize(400, 300));
    const QRect cursor(11, 250, 8, 15);
    store.beginPaint(cursor);
    QPainter(store.paintDevice()).fillRect(cursor, Qt::black);
    store.endPaint();
    store.flush(cursor);
    say("x errors " + QByteArray::number(xErrors.load()));
    if (!QTest::qWaitFor([&] { return window.size() == smaller; }, 20000))
        return 4;
    say("toolkit size " + QByteArray::number(window.width()) + "x"
        + QByteArray::number(window.height()));
    return 0;
}

// A main window renamed while shown and a modal dialog on it, for the test to look at from
// outside; then the program idles until its standard input closes.
int windowManager(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    PaintingWindow main;
    main.setTitle(QStringLiteral("before"));
    main.setGeometry(100, 120, 300, 200);
    main.show();
    if (!QTest::qWaitForWindowExposed(&main))
        return 2;
    main.setTitle(QStringLiteral("Grüße ∑ 漢字"));
    PaintingWindow dialog;
    dialog.setFlags(Qt::Dialog);
    dialog.setTransientParent(&main);
    dialog.setModality(Qt::ApplicationModal);
    dialog.setGeometry(150, 170, 200, 120);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return 2;
    // The margins arrive once the window manager has framed the window; none after a long wait
    // are reported as they are.
    QTest::qWaitFor([&] { return !main.frameMargins().isNull(); }, 20000);
    const QMargins m = main.frameMargins();
    say("margins " + QByteArray::number(m.left()) + ' ' + QByteArray::number(m.top()) + ' '
        + QByteArray::number(m.right()) + ' ' + QByteArray::number(m.bottom()));
    say("main " + QByteArray::number(main.winId()));
    say("dialog " + QByteArray::number(dialog.winId()));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (read(STDIN_FILENO, &byte, 1) <= 0)
            QGuiApplication::quit();
    });
    return QGuiApplication::exec();
}

// Destroys the X windows from a connection of its own, another X client, in one go: the server
// takes the destructions together, and SDL hears of them in one read.
bool destroyByAnotherClient(std::initializer_list<WId> windows)
{
    Display *other = XOpenDisplay(nullptr);
    if (!other)
        return false;
    for (WId window : windows)
        XDestroyWindow(other, Window(window));
    XSync(other, False);
    XCloseDisplay(other);
    return true;
}

// Another X client destroys windows while SDL is inside a call that pumps events and goes on
// using its window afterwards. SDL's allocations are fenced: a window that SDL writes after it
// has been freed ends the child with a segmentation fault.
// - popup-after-its-window: the window and then its popup; SDL hides and destroys the popup with
//   its window;
// - hidden-as-destroyed: the SDL thread hides the window just as another client destroys it
//   (X11 host only: SDL is called on the SDL thread directly). Showing it there is left out: SDL
//   asks the server whether the gone window is mapped, reads an answer that was never written,
//   and when that reads "unmapped" waits for ever to see it mapped, before any pump.
int destroyedInsideSdlCalls(int argc, char **argv)
{
    const QByteArray recipe = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (!FencedMemory::install())
        return 5;
    {
        QGuiApplication app(argc, argv);
        PaintingWindow window;
        window.setGeometry(100, 100, 300, 200);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 2;
        if (recipe == "popup-after-its-window") {
            PaintingWindow popup;
            popup.setFlags(Qt::Popup);
            popup.setTransientParent(&window);
            popup.setGeometry(150, 150, 100, 80);
            popup.show();
            if (!QTest::qWaitForWindowExposed(&popup))
                return 2;
            if (!destroyByAnotherClient({ window.winId(), popup.winId() }))
                return 3;
            if (!QTest::qWaitFor([&] { return !window.isExposed() && !popup.isExposed(); }, 20000))
                return 4;
        } else if (recipe == "hidden-as-destroyed") {
            if (!integration())
                return 6;
            const quint32 id = static_cast<QCosmoSdlWindow *>(window.handle())->sdlWindowId;
            const WId xWindow = window.winId();
            bool destroyed = false;
            onSdlThread([&] {
                destroyed = destroyByAnotherClient({ xWindow });
                if (SDL_Window *sdlWindow = SDL_GetWindowFromID(id))
                    SDL_HideWindow(sdlWindow);
            });
            if (!destroyed)
                return 3;
            // Gone on SDL's side too, once the SDL thread has come back to its loop.
            if (!QTest::qWaitFor([&] {
                    bool gone = false;
                    onSdlThread([&] { gone = !SDL_GetWindowFromID(id); });
                    return gone;
                }, 20000))
                return 4;
        } else {
            return 1;
        }
        say("torn down");
        window.hide();
        window.show();
        window.hide();
    }
    say("done");
    return 0;
}

class ClickedWindow : public PaintingWindow
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

QByteArray xOutput(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(20000);
    return process.readAllStandardOutput();
}

// Another X client destroys a window that has a transient dialog, modal with "modal": the dialog
// stays, shown and answering clicks.
int dialogOutlivesItsWindow(int argc, char **argv)
{
    const bool modal = argc > 2 && QByteArray(argv[2]) == "modal";
    QGuiApplication app(argc, argv);
    PaintingWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    ClickedWindow dialog;
    dialog.setFlags(Qt::Dialog);
    dialog.setTransientParent(&window);
    if (modal)
        dialog.setModality(Qt::ApplicationModal);
    dialog.setGeometry(200, 200, 200, 100);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowExposed(&dialog))
        return 2;
    const QStringList close{ QStringLiteral("windowclose"), QString::number(window.winId()) };
    if (QProcess::execute(QStringLiteral("xdotool"), close) != 0)
        return 3;
    if (!QTest::qWaitFor([&] { return !window.isExposed(); }, 20000))
        return 4;
    const QString dialogId = QString::number(dialog.winId());
    const QStringList click{ QStringLiteral("mousemove"), QStringLiteral("--window"), dialogId,
                             QStringLiteral("20"), QStringLiteral("20"), QStringLiteral("click"),
                             QStringLiteral("1") };
    if (QProcess::execute(QStringLiteral("xdotool"), click) != 0)
        return 3;
    say(QTest::qWaitFor([&] { return dialog.presses > 0; }, 20000) ? "dialog pressed"
                                                                    : "dialog not pressed");
    say(dialog.isExposed() ? "dialog exposed" : "dialog not exposed");
    const QByteArray info =
            xOutput(QStringLiteral("xwininfo"), { QStringLiteral("-id"), dialogId });
    const qsizetype state = info.indexOf("Map State: ");
    say(state < 0 ? QByteArray("dialog unknown to the X server")
                  : "dialog " + info.mid(state + 11, info.indexOf('\n', state) - state - 11));
    return 0;
}

// Counts the clicks and wheel steps that reach it.
class InputWindow : public PaintingWindow
{
public:
    int presses = 0;
    int wheelSteps = 0;
    QPointF moved;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseMoveEvent(QMouseEvent *event) override { moved = event->position(); }
    void wheelEvent(QWheelEvent *) override { ++wheelSteps; }
};

// Clicks button 1 on a window of an application of its own, and says what arrived.
bool clickOnce(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    InputWindow shown;
    shown.setGeometry(100, 100, 300, 200);
    shown.show();
    if (!QTest::qWaitForWindowExposed(&shown))
        return false;
    const QStringList click{ QStringLiteral("mousemove"), QStringLiteral("--window"),
                             QString::number(shown.winId()), QStringLiteral("50"),
                             QStringLiteral("50"), QStringLiteral("click"), QStringLiteral("1") };
    // A move to a place of its own reaches the window after everything the click brought.
    const QStringList move{ QStringLiteral("mousemove"), QStringLiteral("--window"),
                            QString::number(shown.winId()), QStringLiteral("70"),
                            QStringLiteral("70") };
    if (QProcess::execute(QStringLiteral("xdotool"), click) != 0
        || QProcess::execute(QStringLiteral("xdotool"), move) != 0)
        return false;
    if (!QTest::qWaitFor([&] { return shown.moved == QPointF(70, 70); }, 20000))
        return false;
    say("presses " + QByteArray::number(shown.presses) + " wheel steps "
        + QByteArray::number(shown.wheelSteps));
    return true;
}

// The back end starts, reads a click, and stops; then the pointer's first button becomes the
// wheel's, and the back end starts again: the click is a wheel step now.
int buttonMapAfterRestart(int argc, char **argv)
{
    if (!clickOnce(argc, argv))
        return 2;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    unsigned char map[256];
    const int count = XGetPointerMapping(display, map, sizeof map);
    if (count < 4)
        return 3;
    unsigned char swapped[256];
    std::memcpy(swapped, map, sizeof map);
    std::swap(swapped[0], swapped[3]);
    if (XSetPointerMapping(display, swapped, count) != MappingSuccess)
        return 3;
    XSync(display, False);
    const bool clicked = clickOnce(argc, argv);
    XSetPointerMapping(display, map, count);
    XCloseDisplay(display);
    return clicked ? 0 : 2;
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
    if (mode == "flush-past-the-window")
        return flushPastTheWindow(argc, argv);
    if (mode == "window-manager")
        return windowManager(argc, argv);
    if (mode == "destroyed-inside-sdl-calls")
        return destroyedInsideSdlCalls(argc, argv);
    if (mode == "dialog-outlives-its-window")
        return dialogOutlivesItsWindow(argc, argv);
    if (mode == "button-map-after-restart")
        return buttonMapAfterRestart(argc, argv);
    std::fprintf(stderr,
                 "usage: %s platform|teardown|call-after-stop|stop-with-lost-wake-up|"
                 "failed-window|churn ROUNDS|destroyed-by-another-client|flush-past-the-window|"
                 "window-manager|destroyed-inside-sdl-calls RECIPE|"
                 "dialog-outlives-its-window [modal]|button-map-after-restart\n",
                 argv[0]);
    return 1;
}
