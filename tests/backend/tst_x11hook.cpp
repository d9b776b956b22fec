// The X11 event hook, on either host, across a restart of the back end: what it knows of the X
// server is learnt anew at each start, as the server may have changed while SDL was not running.
#include "backendtest.h"

#include <QtCore/QTemporaryDir>

using namespace BackendTest;
using namespace Qt::StringLiterals;

class tst_X11Hook : public QObject
{
    Q_OBJECT
private slots:
    void buttonMapAfterRestart_data();
    void buttonMapAfterRestart();
};

void tst_X11Hook::buttonMapAfterRestart_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("X11 host") << QString();
    QTest::newRow("Windows host") << u"windows"_s;
}

// A click reaches the first run; the pointer's first button is made the wheel's between the runs,
// and the second run has a wheel step from it. With the first run's button map, the hook took
// the click for a button, whose own copy it drops, and SDL reads a wheel from that copy alone.
void tst_X11Hook::buttonMapAfterRestart()
{
    QFETCH(QString, host);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    const Result child = run(QStringLiteral(BACKEND_CHILD), { u"button-map-after-restart"_s },
                             childEnvironment(host, cache.path()));
    QVERIFY2(child.status == QProcess::NormalExit && child.exitCode == 0,
             qPrintable(u"status %1, exit %2: %3"_s.arg(child.status).arg(child.exitCode)
                                .arg(QString::fromLocal8Bit(child.err))));
    QCOMPARE(child.out, QByteArray("presses 1 wheel steps 0\npresses 0 wheel steps 1\n"));
}

COSMOSDL_TEST_MAIN(tst_X11Hook, QGuiApplication)
#include "tst_x11hook.moc"
