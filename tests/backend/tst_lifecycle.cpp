// The integration going away: with windows open, screens to hand back and events still queued;
// with its wake-up lost; and work handed to an SDL thread that has already stopped.
#include "backendtest.h"

using namespace BackendTest;
using namespace Qt::StringLiterals;

class tst_Lifecycle : public QObject
{
    Q_OBJECT
private slots:
    void teardownWithWindowsScreensAndPendingEvents();
    void callAfterStopDoesNothing();
    void stopWhoseWakeUpIsLost();
};

void tst_Lifecycle::teardownWithWindowsScreensAndPendingEvents()
{
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"teardown"_s });
    QCOMPARE(child.status, QProcess::NormalExit);
    QCOMPARE(child.exitCode, 0);
    QList<QByteArray> lines = child.out.split('\n');
    // The SDL display's name is SDL's: the order and the live instance are what matter.
    QVERIFY2(lines.size() > 3 && lines[2].startsWith("screen removed "), child.out.constData());
    lines[2] = "screen removed <first> instance=" + lines[2].split('=').last();
    QCOMPARE(lines, (QList<QByteArray>{ "screens 3", "pending 1",
                                        "screen removed <first> instance=1",
                                        "screen removed second instance=1",
                                        "screen removed third instance=1", "instance 0",
                                        "threads as before", "" }));
    QCOMPARE(child.err, QByteArray());
}

void tst_Lifecycle::callAfterStopDoesNothing()
{
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"call-after-stop"_s });
    QCOMPARE(child.status, QProcess::NormalExit);
    QCOMPARE(child.exitCode, 0);
    QCOMPARE(child.out, QByteArray("stopped yes\nran no\ndone\n"));
    const QByteArray warning = "cosmosdl: the SDL thread is not running\n";
    QVERIFY2(child.err.startsWith(warning), child.err.constData());
    QCOMPARE(child.err.count(warning) * warning.size(), child.err.size());
}

// stop() with a window open, and the first wake-up it sent lost: it sends another at once, and
// the SDL thread ends.
void tst_Lifecycle::stopWhoseWakeUpIsLost()
{
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"stop-with-lost-wake-up"_s },
                             QProcessEnvironment::systemEnvironment(), 120000);
    QCOMPARE(child.status, QProcess::NormalExit);
    const QList<QByteArray> lines = child.out.split('\n');
    QVERIFY2(lines.size() == 4, child.out.constData());
    QCOMPARE(lines[0], "wake-up lost yes");
    QCOMPARE(lines[2], "stopped yes");
    QCOMPARE(child.exitCode, 0);
    const QByteArray next = lines[1];
    QVERIFY2(next.startsWith("next wake-up after ") && next.endsWith(" ms"), next.constData());
    const qint64 ms = next.mid(19, next.size() - 22).toLongLong();
    // From the lost wake-up to the next, SDL_Quit left out: a thousand times the 1 ms re-push.
    QVERIFY2(ms >= 0 && ms < 1000, next.constData());
}

COSMOSDL_TEST_MAIN(tst_Lifecycle, QGuiApplication)
#include "tst_lifecycle.moc"
