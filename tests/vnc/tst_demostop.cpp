// The demo command on VNC stopped as a supervisor or a terminal stops it: it ends everything it
// started (the demo and both bridges), frees its port, and leaves the caller and the caller's
// other processes alone.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int StartTimeout = 60000;
constexpr int StopTimeout = 20000;

quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// A process that has not ended (a zombie has).
bool alive(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) != "Z";
}

QByteArray commandLine(qint64 pid)
{
    QFile file(u"/proc/%1/cmdline"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().replace('\0', ' ').trimmed();
}

// Every live process below pid, by parent links.
QSet<qint64> descendants(qint64 pid)
{
    QHash<qint64, qint64> parents;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number || !alive(child))
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(child, fields[1].toLongLong());
    }
    QSet<qint64> result;
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if ((it.value() == pid || result.contains(it.value())) && !result.contains(it.key())) {
                result.insert(it.key());
                grew = true;
            }
        }
    }
    return result;
}

// The VNC server's greeting, through both bridges.
bool greets(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(5000) && socket.waitForReadyRead(5000)
            && socket.readAll().startsWith("RFB ");
}

bool portFree(quint16 port)
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, port);
}

} // namespace

class tst_DemoStop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stopped_data();
    void stopped();
};

void tst_DemoStop::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DRAVONI_IN_ROOT"))
        QSKIP("runs the demo command as the toolchain root runs it: start it through scripts/test");
    QVERIFY(QFile::exists(qEnvironmentVariable("DRAVONI_BIN")));
}

void tst_DemoStop::stopped_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void tst_DemoStop::stopped()
{
    QFETCH(int, signal);
    const quint16 port = freePort();
    QVERIFY(port);

    // The caller: a shell with another process of its own, that runs the command in the
    // foreground and then waits for that other process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.insert(u"DRAVONI_VNC_PORT"_s, QString::number(port));
    QProcess caller;
    caller.setProcessEnvironment(env);
    caller.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A terminal's Ctrl+C reaches a command that runs in the foreground with the signal's
    // default action, whatever this process was given.
    // The caller leads a process group of its own, as a shell's job would.
    caller.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    });
    const QString demo = qEnvironmentVariable("DRAVONI_SOURCE") + u"/scripts/demo"_s;
    caller.start(u"/bin/sh"_s, { u"-c"_s, u"sleep 600 & echo \"sibling $!\"; \"$0\"; echo \"ended $?\"; wait"_s, demo });
    QVERIFY(caller.waitForStarted());
    qint64 command = 0;
    qint64 sibling = 0;
    QSet<qint64> started;
    // Whatever a failed run left behind, the caller's group may have gone already.
    auto cleanup = qScopeGuard([&] {
        QSet<qint64> left = descendants(caller.processId()) | started;
        left << command << sibling;
        for (qint64 pid : std::as_const(left)) {
            if (pid > 0 && alive(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
        caller.kill();
        caller.waitForFinished();
    });
    QVERIFY(caller.waitForReadyRead());
    const QByteArray first = caller.readLine().trimmed();
    QVERIFY2(first.startsWith("sibling "), first.constData());
    sibling = first.mid(8).toLongLong();

    // Up: the demo and both bridges running, and the demo's VNC server answering.
    const QByteArray bin = qgetenv("DRAVONI_BIN");
    const auto up = [&] {
        command = 0;
        const QSet<qint64> below = descendants(caller.processId());
        for (qint64 pid : below) {
            if (commandLine(pid).contains("scripts/demo"))
                command = pid;
        }
        if (!command)
            return false;
        started = descendants(command);
        // A bridge forks a copy of itself for each connection.
        QSet<QByteArray> bridges;
        bool demoRuns = false;
        for (qint64 pid : std::as_const(started)) {
            const QByteArray line = commandLine(pid);
            if (line.startsWith("socat "))
                bridges.insert(line);
            demoRuns = demoRuns || line.startsWith(bin);
        }
        return bridges.size() == 2 && demoRuns && greets(port);
    };
    QTRY_VERIFY_WITH_TIMEOUT(up(), StartTimeout);

    QCOMPARE(::kill(pid_t(command), signal), 0);
    QTRY_VERIFY_WITH_TIMEOUT(caller.canReadLine(), StopTimeout);
    QCOMPARE(caller.readLine().trimmed(), "ended " + QByteArray::number(128 + signal));
    QVERIFY(!alive(command));
    QTRY_VERIFY(std::none_of(started.cbegin(), started.cend(), alive));
    QVERIFY(portFree(port));
    QVERIFY(!QFile::exists(QFileInfo(QString::fromLocal8Bit(bin)).path() + u"/vnc-%1.sock"_s.arg(command)));
    // The caller and its other process go on.
    QVERIFY(alive(sibling));
    QCOMPARE(caller.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_DemoStop)
#include "tst_demostop.moc"
