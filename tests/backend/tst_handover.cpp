// Work handed to the SDL thread while nothing else happens in SDL: every call must return. A
// function queued just as the SDL thread goes to sleep would otherwise wait for the next
// unrelated event, which on an idle desktop may never come.
#include "backendtest.h"

#include <QtCore/QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace BackendTest;

class tst_HandOver : public QObject
{
    Q_OBJECT
private slots:
    void manyCallsWithoutOtherTraffic_data();
    void manyCallsWithoutOtherTraffic();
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
    QCOMPARE(QGuiApplication::allWindows().size(), 0);
    constexpr int calls = 3000;
    // Not a speed test: one call that takes this long has lost its wake-up.
    constexpr auto stall = std::chrono::seconds(20);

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
            qFatal("a call to the SDL thread did not return within %lld s (%d of %d done)",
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

COSMOSDL_TEST_MAIN(tst_HandOver, QGuiApplication)
#include "tst_handover.moc"
