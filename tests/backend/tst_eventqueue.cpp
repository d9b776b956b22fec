// The road of SDL events to the Qt thread: capture on the SDL thread, one queued call per batch,
// routing by window id, and exposes that the SDL thread answers itself.
#include "backendtest.h"

#include <QtCore/QScopeGuard>

#include <atomic>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

// Counts the queued calls that reach the integration: each one is a processQueue.
class CallCounter : public QObject
{
public:
    int calls = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

SDL_Event motion(quint32 windowId, float x, float y)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.windowID = windowId;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

} // namespace

class tst_EventQueue : public QObject
{
    Q_OBJECT
private slots:
    void init() { QTRY_VERIFY(queuedEvents().isEmpty()); }
    void cleanup() { QTRY_VERIFY(queuedEvents().isEmpty()); }

    void eventsWaitingForTheQtThreadArriveInOneBatchInOrder();
    void onlyTheWakeUpEventIsDropped();
    void eventsOfADestroyedWindowAreDropped();
    void exposeOfAPresentedWindowIsAnsweredOnTheSdlThread();
    void realExposeOfAPresentedWindowStaysOnTheSdlThread();
};

void tst_EventQueue::eventsWaitingForTheQtThreadArriveInOneBatchInOrder()
{
    QList<SDL_Event> pushed;
    for (quint32 type = SDL_EVENT_USER + 1; type <= SDL_EVENT_USER + 10; ++type)
        pushed.append(userEvent(type));
    const QList<quint32> queued = typesOf(captureWhileBlocked(pushed));

    QCOMPARE(queued, typesOf(pushed));
    {
        std::lock_guard<std::mutex> lock(integration()->queueMutex);
        QVERIFY(integration()->queuePosted);
    }

    CallCounter counter;
    integration()->installEventFilter(&counter);
    QTRY_VERIFY(queuedEvents().isEmpty());
    QCoreApplication::processEvents();
    integration()->removeEventFilter(&counter);
    QCOMPARE(counter.calls, 1);
    std::lock_guard<std::mutex> lock(integration()->queueMutex);
    QVERIFY(!integration()->queuePosted);
}

void tst_EventQueue::onlyTheWakeUpEventIsDropped()
{
    const QList<quint32> queued = typesOf(captureWhileBlocked(
            { userEvent(SDL_EVENT_USER), userEvent(SDL_EVENT_USER + 1), userEvent(SDL_EVENT_USER) }));
    QCOMPARE(queued, QList<quint32>{ SDL_EVENT_USER + 1 });
    // Routing ignores the user event; the toolkit goes on as before.
    QTRY_VERIFY(queuedEvents().isEmpty());
}

void tst_EventQueue::eventsOfADestroyedWindowAreDropped()
{
    RecordingWindow victim, witness(Qt::blue);
    victim.setGeometry(100, 100, 200, 150);
    witness.setGeometry(400, 100, 200, 150);
    victim.show();
    witness.show();
    QVERIFY(QTest::qWaitForWindowExposed(&victim));
    QVERIFY(QTest::qWaitForWindowExposed(&witness));
    const quint32 victimId = sdlId(&victim);
    const quint32 witnessId = sdlId(&witness);
    QVERIFY(victimId && witnessId);

    const QList<SDL_Event> queued = captureWhileBlocked(
            { motion(victimId, 11, 12), motion(witnessId, 21, 22) });
    QCOMPARE(queued.size(), 2);
    victim.moves.clear();
    witness.moves.clear();
    victim.destroy();
    QVERIFY(!integration()->windowMap.contains(victimId));

    QTRY_VERIFY(witness.moves.contains(QPointF(21, 22)));
    QVERIFY(!victim.moves.contains(QPointF(11, 12)));
    QVERIFY(!witness.moves.contains(QPointF(11, 12)));
}

void tst_EventQueue::exposeOfAPresentedWindowIsAnsweredOnTheSdlThread()
{
    RecordingWindow window;
    window.setGeometry(100, 100, 240, 160);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const quint32 id = sdlId(&window);
    QTRY_VERIFY(window.paints > 0 && presented(id));

    // Presented: the SDL thread shows the surface again, the toolkit hears nothing.
    QList<quint32> queued = typesOf(captureWhileBlocked({ windowEvent(SDL_EVENT_WINDOW_EXPOSED, id) }));
    QVERIFY2(!queued.contains(SDL_EVENT_WINDOW_EXPOSED), "expose reached the queue");

    // A new pixel size invalidates the frame: the next expose goes to the toolkit.
    const int paints = window.paints;
    queued = typesOf(captureWhileBlocked({ windowEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, id, 240, 160),
                                           windowEvent(SDL_EVENT_WINDOW_EXPOSED, id) }));
    QVERIFY(queued.contains(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED));
    QVERIFY(queued.contains(SDL_EVENT_WINDOW_EXPOSED));
    QVERIFY(!presented(id));
    // The toolkit takes an expose of a window it already shows as a paint: it repaints and
    // flushes; from then on exposes are answered again.
    QTRY_VERIFY(window.paints > paints && presented(id));
    queued = typesOf(captureWhileBlocked({ windowEvent(SDL_EVENT_WINDOW_EXPOSED, id) }));
    QVERIFY(!queued.contains(SDL_EVENT_WINDOW_EXPOSED));
}

void tst_EventQueue::realExposeOfAPresentedWindowStaysOnTheSdlThread()
{
    RecordingWindow below;
    below.setFlags(Qt::FramelessWindowHint);
    below.setGeometry(100, 100, 300, 200);
    below.show();
    QVERIFY(QTest::qWaitForWindowExposed(&below));
    const quint32 id = sdlId(&below);
    QTRY_VERIFY(presented(id));
    QTRY_VERIFY(queuedEvents().isEmpty());
    QImage red(below.size(), QImage::Format_RGB32);
    red.fill(Qt::red);
    QTRY_COMPARE_WITH_TIMEOUT(xPicture(&below), red, 20000);

    // Watches what SDL delivers to the SDL thread, before the capture sees it.
    static std::atomic<int> seen;
    seen = 0;
    const SDL_EventFilter watch = [](void *userData, SDL_Event *event) {
        if (event->type == SDL_EVENT_WINDOW_EXPOSED
            && event->window.windowID == *static_cast<quint32 *>(userData))
            ++seen;
        return true;
    };
    quint32 watched = id;
    onSdlThread([&] { SDL_AddEventWatch(watch, &watched); });
    auto unwatch = qScopeGuard([&] { onSdlThread([&] { SDL_RemoveEventWatch(watch, &watched); }); });

    // A window on top and gone again: the X server asks the one below to redraw. Without a
    // redraw the uncovered pixels keep the cover's green.
    RecordingWindow cover(Qt::green);
    cover.setFlags(Qt::FramelessWindowHint);
    cover.setGeometry(below.geometry());
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    QImage green(below.size(), QImage::Format_RGB32);
    green.fill(Qt::green);
    QTRY_COMPARE_WITH_TIMEOUT(xPicture(&below), green, 20000);
    const int paints = below.paints;
    cover.hide();
    QTRY_VERIFY_WITH_TIMEOUT(seen > 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(xPicture(&below), red, 20000);

    // Every record captured before the markers has reached the toolkit once the queue is empty
    // and the Qt thread has run: the toolkit was never asked to paint.
    captureWhileBlocked({});
    QTRY_VERIFY(queuedEvents().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(below.paints, paints);
}

COSMOSDL_TEST_MAIN(tst_EventQueue, QGuiApplication)
#include "tst_eventqueue.moc"
