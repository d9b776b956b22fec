// Work handed to the SDL thread while nothing else happens in SDL: every call must return at
// once. With a window open SDL sleeps until the X server or a wake-up calls; a function queued
// just as the SDL thread goes to sleep would wait for the next unrelated event, or for SDL's own
// periodic wake-up seconds later where SDL has one.
#include "backendtest.h"

#include <QtCore/QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Last: Xlib's macros would otherwise rename parts of the toolkit's headers.
#include "lostwakeup.h"

using namespace BackendTest;

class tst_HandOver : public QObject
{
    Q_OBJECT
private slots:
    void manyCallsWithoutOtherTraffic_data();
    void manyCallsWithoutOtherTraffic();
    void callWhoseWakeUpIsLost();
};

void tst_HandOver::manyCallsWithoutOtherTraffic_data()
{
    QTest::addColumn<int>("pauseUs");
    // Back to back, the SDL thread is still busy with the last call; with a pause it has gone
    // back to waiting when the next call comes.
    QTest::newRow("back to back") << 0;
    QTest::newRow("with pauses") << 200;
}

void tst_HandOver::manyCallsWithoutOtherTraffic()
{
    QFETCH(int, pauseUs);
    // Without a window SDL only polls, and no wake-up can be lost.
    RecordingWindow window;
    window.setGeometry(100, 100, 200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(presented(sdlId(&window)));
    constexpr int calls = 3000;
    // Not a speed test: a call takes microseconds, and one that takes this long has lost its
    // wake-up (SDL built with D-Bus, as Debian builds it, runs its pump every 3 s).
    constexpr auto stall = std::chrono::milliseconds(2000);

    std::atomic<int> done{ 0 };
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        int seen = -1;
        while (!over) {
            if (finished.wait_for(lock, stall, [&] { return over || done.load() != seen; })) {
                seen = done.load();
                continue;
            }
            qFatal("a call to the SDL thread did not return within %lld ms (%d of %d done)",
                   qlonglong(stall.count()), done.load(), calls);
        }
    });

    int ran = 0;
    for (int i = 0; i < calls; ++i) {
        onSdlThread([&] { ++ran; });
        done.store(i + 1);
        finished.notify_one();
        if (pauseUs > 0) {
            QElapsedTimer pause;
            pause.start();
            while (pause.nsecsElapsed() < pauseUs * 1000)
                std::this_thread::yield();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        over = true;
    }
    finished.notify_one();
    watchdog.join();
    QCOMPARE(ran, calls);
}

// The wake-up that a call sends is lost while a window is open: the call sends another, and
// returns. Without that it would wait for SDL's periodic wake-up, seconds later where SDL has
// one, or for good.
void tst_HandOver::callWhoseWakeUpIsLost()
{
    RecordingWindow window;
    window.setGeometry(100, 100, 200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(presented(sdlId(&window)));

    LostWakeUp lost;
    QVERIFY(lost.hold(sdlId(&window), LostWakeUp::AtNextWakeUp));
    // Not a matter of time: a call that never returns fails here, and only then.
    constexpr auto hang = std::chrono::seconds(120);
    std::mutex mutex;
    std::condition_variable returned;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!returned.wait_for(lock, hang, [&] { return over; }))
            qFatal("a call whose wake-up was lost has not returned after %lld s",
                   qlonglong(hang.count()));
    });
    bool ran = false;
    onSdlThread([&] { ran = true; });
    {
        std::lock_guard<std::mutex> lock(mutex);
        over = true;
    }
    returned.notify_one();
    watchdog.join();
    lost.restoreHook();
    QVERIFY(lost.tookWakeUp());
    QVERIFY2(lost.nextWakeUpMs() >= 0, "the call sent no wake-up again within 30 s");
    QVERIFY(ran);
}

COSMOSDL_TEST_MAIN(tst_HandOver, QGuiApplication)
#include "tst_handover.moc"
