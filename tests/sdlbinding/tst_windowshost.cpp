// The Windows-host build end to end on an X server: this process and the demo both run it
// (COSMO_HOSTOS=windows), reaching SDL through the archive's SDL3.dll and the per-user cache.
#include "demoprocess.h"
#include "xerrorprobe.h"
#include "../common/rootfolders.h"

#include <qcosmosdleventdispatcher.h>
#include <qcosmosdlintegration.h>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QtPlugin>
#include <QtGui/QClipboard>
#include <QtGui/QCursor>
#include <QtGui/QDesktopServices>
#include <QtGui/QMouseEvent>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cosmo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int StartTimeout = 30000;

// The executable's own SDL3.dll; it is at /zip only where the build's archive folder is shown.
const QString archiveLibrary = u"/zip/SDL3.dll"_s;

QString cacheFileName()
{
    QFile member(archiveLibrary);
    if (!member.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray digest =
            QCryptographicHash::hash(member.readAll(), QCryptographicHash::Sha256).toHex();
    return u"dravoni/SDL3-%1.dll"_s.arg(QString::fromLatin1(digest.left(16)));
}

QString infoLine()
{
    return u"Qt %1 on %2 (%3), platform: %4"_s.arg(QLatin1StringView(qVersion()),
                                                   QSysInfo::prettyProductName(),
                                                   QSysInfo::currentCpuArchitecture(),
                                                   u"cosmosdl"_s);
}

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(StartTimeout) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput().trimmed();
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    return process.waitForFinished(StartTimeout) && process.exitCode() == 0;
}

sockaddr_in endpoint(int fd, bool peer)
{
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    auto *sa = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? getpeername(fd, sa, &length) : getsockname(fd, sa, &length)) != 0)
        address.sin_family = AF_UNSPEC;
    return address;
}

bool sameEndpoint(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_family == AF_INET && b.sin_family == AF_INET && a.sin_port == b.sin_port
            && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

int socketOption(int fd, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, name, &value, &length) != 0)
        return -1;
    return value;
}

// Bytes that have ever arrived at a TCP socket, read ones included.
quint64 bytesReceived(int fd)
{
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    return info.tcpi_bytes_received;
}

int pendingBytes(int fd)
{
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// The connected 127.0.0.1 TCP pairs both of whose ends a process holds, as pairs of its
// descriptors, found the way a tool outside the process would: its descriptor links name socket
// inodes, and the network namespace's connection table names each inode's two endpoints.
QList<std::pair<int, int>> loopbackPairs(qint64 pid)
{
    const QString proc = u"/proc/%1/"_s.arg(pid);
    QHash<quint64, int> descriptorOfInode;
    const QStringList fds = QDir(proc + u"fd"_s).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        char link[64] = {};
        const QByteArray path = QFile::encodeName(proc + u"fd/"_s + fd);
        if (readlink(path.constData(), link, sizeof link - 1) <= 0)
            continue;
        unsigned long long inode = 0;
        if (sscanf(link, "socket:[%llu]", &inode) == 1)
            descriptorOfInode.insert(inode, fd.toInt());
    }

    struct Connection
    {
        quint32 localAddress, remoteAddress;
        quint16 localPort, remotePort;
        int fd;
    };
    QList<Connection> connections;
    QFile table(proc + u"net/tcp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return {};
    table.readLine(); // the column titles
    while (!table.atEnd()) {
        const QByteArray line = table.readLine();
        unsigned int localAddress, localPort, remoteAddress, remotePort, state;
        unsigned long long inode;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (sscanf(line.constData(), " %*d: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %*u %*u %llu",
                   &localAddress, &localPort, &remoteAddress, &remotePort, &state, &inode) != 6)
            continue;
        // The table prints addresses as the stored (network order) word, 01 is ESTABLISHED.
        if (state != 0x01 || localAddress != htonl(INADDR_LOOPBACK)
            || remoteAddress != htonl(INADDR_LOOPBACK) || !descriptorOfInode.contains(inode))
            continue;
        connections.append({ localAddress, remoteAddress, quint16(localPort), quint16(remotePort),
                             descriptorOfInode.value(inode) });
    }

    QList<std::pair<int, int>> pairs;
    for (const Connection &a : connections) {
        for (const Connection &b : connections) {
            if (a.fd < b.fd && a.localPort == b.remotePort && a.remotePort == b.localPort
                && a.localAddress == b.remoteAddress && a.remoteAddress == b.localAddress)
                pairs.append({ a.fd, b.fd });
        }
    }
    return pairs;
}

// The system call a thread of this process is in, or -1 while it runs.
long currentSystemCall(pid_t tid)
{
    QFile file(u"/proc/self/task/%1/syscall"_s.arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return -2;
    const QByteArray first = file.readLine().split(' ').value(0).trimmed();
    bool ok = false;
    const long number = first.toLong(&ok);
    return ok ? number : -1;
}

// Runs a program to its end from any thread, without the toolkit's process machinery.
int runFromThread(const QList<QByteArray> &arguments)
{
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A window that keeps where the pointer last moved to over it.
class MotionProbe : public QWidget
{
public:
    MotionProbe() { setMouseTracking(true); }
    QPoint lastMove;

protected:
    void mouseMoveEvent(QMouseEvent *event) override { lastMove = event->position().toPoint(); }
};

} // namespace

class tst_WindowsHost : public QObject
{
    Q_OBJECT
public:
    static QString ownCache; // in the runtime path form

private slots:
    void initTestCase();
    void integration();
    void wakeUpChannel();
    void lostWakeUps();
    void handOverRefused();
    void demo();
    void cleanup();

private:
    QImage labelArea(const QImage &image) const;

    std::unique_ptr<DemoProcess> m_demo;
    QWidget m_replica;
    QLabel *m_label = nullptr;
    QPushButton *m_button = nullptr;
};

QString tst_WindowsHost::ownCache;

void tst_WindowsHost::initTestCase()
{
    if (!QFile::exists(archiveLibrary)) {
        QSKIP("/zip/SDL3.dll is absent: run the test through scripts/test or scripts/in-root, "
              "which show the build's zip folder at /zip");
    }
    QVERIFY2(IsWindows(), "the test runs with COSMO_HOSTOS=windows");
    // The demo's window as it should look, drawn by this process with the same plugin and fonts.
    auto *layout = new QVBoxLayout(&m_replica);
    m_label = new QLabel;
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(u"Type something"_s);
    m_button = new QPushButton(u"Echo"_s);
    layout->addWidget(m_label);
    layout->addWidget(edit);
    layout->addWidget(m_button);
    m_replica.resize(520, 150);
}

void tst_WindowsHost::integration()
{
    QCOMPARE(QGuiApplication::platformName(), u"cosmosdl"_s);
    QVERIFY(QCosmoSdlWin::QCosmoSdlIntegration::s_instance);
    QCOMPARE(QGuiApplicationPrivate::platformIntegration()->themeNames(),
             QStringList { u"cosmosdl"_s });
    QVERIFY(!cacheFileName().isEmpty());
    QVERIFY(QFile::exists(QDir(ownCache).filePath(cacheFileName())));

    // Windows of this process show and get exposed through the forwarders.
    m_replica.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_replica));
    m_replica.hide();
}

// SDL's X11 wake-up, a client message, can meet the destruction of its window, and other
// requests fail too; on Windows no X error reaches a program: none ends the process, none reaches
// the handler that was there before.
void tst_WindowsHost::lostWakeUps()
{
    QVERIFY(xerrorprobeProvoke(false));
    QCOMPARE(xerrorprobeTake(), QStringList());
    QVERIFY(xerrorprobeProvoke(true)); // BadWindow, X_MapWindow
    QCOMPARE(xerrorprobeTake(), QStringList());
}

// Takes the process's warnings while it is alive; other messages go on as before.
class WarningRecorder
{
public:
    WarningRecorder() { previous = qInstallMessageHandler(record); }
    ~WarningRecorder() { qInstallMessageHandler(previous); }
    QStringList take() { return std::exchange(recorded, {}); }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg)
            recorded.append(message);
        else
            previous(type, context, message);
    }
    static inline QStringList recorded;
    static inline QtMessageHandler previous = nullptr;
};

// SDL refuses every hand-over: each caller warns once with SDL's reason, goes on with the values
// it started from, and nothing waits. Once SDL takes hand-overs again, all is as before.
void tst_WindowsHost::handOverRefused()
{
    QWidget window;
    window.setWindowTitle(u"refusal probe: before"_s);
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The only window of this process on screen.
    QByteArray id;
    QTRY_VERIFY_WITH_TIMEOUT(!(id = run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s,
                                                       u"--limit"_s, u"1"_s, u"--classname"_s,
                                                       u"^tst_windowshost$"_s }))
                                      .isEmpty(),
                             StartTimeout);
    const auto titled = [&id](const QString &title) {
        return run(u"xprop"_s, { u"-id"_s, QString::fromLatin1(id), u"_NET_WM_NAME"_s })
                .endsWith("= \"" + title.toUtf8() + '"');
    };
    QTRY_VERIFY(titled(u"refusal probe: before"_s));
    QClipboard *clipboard = QGuiApplication::clipboard();
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.start(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-i"_s });
    xclip.write("from another program");
    xclip.closeWriteChannel();
    QVERIFY(xclip.waitForFinished(StartTimeout));
    QTRY_COMPARE(clipboard->text(), u"from another program"_s);
    QVERIFY(xdotool({ u"mousemove"_s, u"310"_s, u"220"_s }));
    QTRY_COMPARE(QCursor::pos(), QPoint(310, 220));

    const QStringList refused{
        u"cosmosdl: SDL_RunOnMainThread: SDL3.dll: SDL_RunOnMainThread refused "
        "(SDL3DLL_REFUSE_MAIN_THREAD)"_s
    };
    WarningRecorder warnings;
    // A refused hand-over that waits for its work would wait for good: not a matter of time, so
    // the watchdog catches only that.
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(120), [&] { return over; }))
            qFatal("the refused hand-overs have not returned after 120 s");
    });
    qputenv("SDL3DLL_REFUSE_MAIN_THREAD", "1");
    const QMimeData *mirror = clipboard->mimeData();
    const QStringList readWarnings = warnings.take();
    window.setWindowTitle(u"refusal probe: after"_s);
    const QStringList titleWarnings = warnings.take();
    const QPoint cursor = QCursor::pos();
    const QStringList cursorWarnings = warnings.take();
    const bool opened = QDesktopServices::openUrl(QUrl(u"https://example.org/"_s));
    const QStringList urlWarnings = warnings.take();
    qunsetenv("SDL3DLL_REFUSE_MAIN_THREAD");
    {
        std::lock_guard<std::mutex> lock(mutex);
        over = true;
    }
    finished.notify_one();
    watchdog.join();

    QVERIFY(mirror);
    QCOMPARE(mirror->formats(), QStringList());
    QCOMPARE(readWarnings, refused);
    QCOMPARE(titleWarnings, refused);
    QVERIFY(titled(u"refusal probe: before"_s));
    QCOMPARE(cursor, QPoint(0, 0));
    QCOMPARE(cursorWarnings, refused);
    QVERIFY(!opened);
    QCOMPARE(urlWarnings, refused);

    QCOMPARE(clipboard->text(), u"from another program"_s);
    window.setWindowTitle(u"refusal probe: accepted"_s);
    QTRY_VERIFY(titled(u"refusal probe: accepted"_s));
    QCOMPARE(QCursor::pos(), QPoint(310, 220));
    QCOMPARE(warnings.take(), QStringList());
}

// The Qt thread's dispatcher wakes through a connected loopback TCP pair, and events of the SDL
// thread reach the toolkit through it while the Qt thread sleeps in poll.
void tst_WindowsHost::wakeUpChannel()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QVERIFY(dispatcher);
    QCOMPARE(QThread::currentThread(), qApp->thread());
    QCOMPARE(QThread::currentThread()->eventDispatcher(), dispatcher);
    QCOMPARE(dispatcher->metaObject()->className(), "QCosmoSdlWin::QCosmoSdlEventDispatcher");
    auto *cosmoDispatcher = qobject_cast<QCosmoSdlWin::QCosmoSdlEventDispatcher *>(dispatcher);
    QVERIFY(cosmoDispatcher);
    const int readEnd = cosmoDispatcher->wakeUpChannel().fds[0];
    const int writeEnd = cosmoDispatcher->wakeUpChannel().fds[1];

    for (int fd : { readEnd, writeEnd }) {
        QCOMPARE(socketOption(fd, SO_DOMAIN), AF_INET);
        QCOMPARE(socketOption(fd, SO_TYPE), SOCK_STREAM);
        QCOMPARE(socketOption(fd, SO_ACCEPTCONN), 0);
        QCOMPARE(endpoint(fd, false).sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    }
    QVERIFY(sameEndpoint(endpoint(readEnd, true), endpoint(writeEnd, false)));
    QVERIFY(sameEndpoint(endpoint(writeEnd, true), endpoint(readEnd, false)));
    // Seen from outside the process too, as the demo's pair is below.
    QVERIFY(loopbackPairs(QCoreApplication::applicationPid())
                    .contains(std::minmax(readEnd, writeEnd)));

    // The only window of this process on screen.
    MotionProbe probe;
    probe.resize(200, 100);
    probe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&probe));
    // A search fails outright when a window goes away while xdotool looks at it: it runs again
    // until the window is found.
    QByteArray window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s,
                                                           u"--limit"_s, u"1"_s, u"--classname"_s,
                                                           u"^tst_windowshost$"_s }))
                                      .isEmpty(),
                             StartTimeout);

    // Another thread waits until the Qt thread sleeps in poll, then moves the X pointer over the
    // window: only the SDL thread sees the X events, and only the wake-up pair can end the poll.
    const pid_t qtThread = gettid();
    std::atomic<long> systemCallSeen{ -1 };
    std::atomic<quint64> receivedBefore{ 0 };
    std::atomic<int> xdotoolStatus{ -1 };
    std::atomic<bool> timedOut{ false };
    std::atomic<bool> waitOver{ false };
    std::thread mover([&] {
        long call = -1;
        while ((call = currentSystemCall(qtThread)) != SYS_poll && call != SYS_ppoll && !waitOver)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        systemCallSeen = call;
        if (call != SYS_poll && call != SYS_ppoll)
            return;
        receivedBefore = bytesReceived(readEnd);
        xdotoolStatus = runFromThread({ "xdotool", "mousemove", "--window", window, "20", "20",
                                        "mousemove", "--window", window, "60", "40" });
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] { timedOut = true; });
    timeout.start(StartTimeout);
    const QPoint target(60, 40);
    while (probe.lastMove != target && !timedOut)
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    waitOver = true;
    mover.join();

    QVERIFY2(systemCallSeen == SYS_poll || systemCallSeen == SYS_ppoll,
             qPrintable(u"the Qt thread was in system call %1"_s.arg(systemCallSeen.load())));
    QCOMPARE(xdotoolStatus.load(), 0);
    QVERIFY2(!timedOut, "the pointer move did not reach the window");
    QCOMPARE_GT(bytesReceived(readEnd), receivedBefore.load());
    // The read end is drained, so the next poll sleeps again.
    QTRY_COMPARE(pendingBytes(readEnd), 0);
}

QImage tst_WindowsHost::labelArea(const QImage &image) const
{
    return image.copy(m_label->geometry()).convertToFormat(QImage::Format_RGB32);
}

void tst_WindowsHost::demo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(u"shot.png"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"COSMO_HOSTOS"_s, u"windows"_s);
    env.insert(u"LOCALAPPDATA"_s, dir.filePath(u"Local"_s));
    env.insert(u"MARLOWVANE_SNAPSHOT"_s, shot);
    env.remove(u"COSMOSDL_LIBRARY"_s);
    m_demo = std::make_unique<DemoProcess>();
    QVERIFY(m_demo->start(env));

    QVERIFY2(m_demo->findWindow(), qPrintable(m_demo->report()));
    QVERIFY(QFile::exists(dir.filePath(u"Local/"_s + cacheFileName())));
    // The demo's dispatcher wakes through sockets too.
    QVERIFY2(!loopbackPairs(m_demo->process.processId()).isEmpty(),
             "the demo holds no connected 127.0.0.1 TCP pair");
    QVERIFY2(m_demo->waitForKeyboard(), "the demo's window never got the keyboard");

    // The information line names the platform.
    m_label->setText(infoLine());
    QVERIFY2(m_demo->snapshot(), "F12 was lost");
    QVERIFY2(m_demo->output().contains("snapshot 520x150 -> " + QFile::encodeName(shot) + ": ok"),
             m_demo->output().constData());
    QCOMPARE(labelArea(QImage(shot)), labelArea(m_replica.grab().toImage()));

    // Typed text reaches the line edit; Echo copies it into the label, which is painted some
    // time after the click: once the X server shows it, one F12 takes the snapshot.
    const QString text = u"Hello Windows 42"_s;
    QVERIFY(xdotool({ u"type"_s, u"--delay"_s, u"20"_s, text }));
    const QPoint button = m_button->geometry().center();
    QVERIFY(xdotool({ u"mousemove"_s, u"--window"_s, m_demo->window, QString::number(button.x()),
                      QString::number(button.y()), u"click"_s, u"1"_s }));
    m_label->setText(text);
    const QImage expected = labelArea(m_replica.grab().toImage());
    QTRY_VERIFY2_WITH_TIMEOUT(labelArea(m_demo->xPicture()) == expected,
                              "the label never showed the echo", StartTimeout);
    QVERIFY2(m_demo->snapshot(), "F12 was lost");
    QCOMPARE(labelArea(QImage(shot)), expected);
}

void tst_WindowsHost::cleanup()
{
    // The recording handler ends nothing, so an X error of this process fails its test here.
    const QStringList errors = xerrorprobeTake();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u' ')));
    if (m_demo) {
        if (QTest::currentTestFailed())
            qWarning("%s", qPrintable(m_demo->report()));
        m_demo.reset();
    }
}

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    // Before the application exists: the loader reads LOCALAPPDATA while the integration is made,
    // here as Windows gives it, on a drive of the test's own.
    QTemporaryDir drive;
    if (const QString error = CosmoSdlTest::showAtRoot({ { u"C"_s, drive.path() } }); !error.isEmpty())
        qFatal("cannot show the drive: %s", qPrintable(error));
    tst_WindowsHost::ownCache = u"/C/Users/someone/AppData/Local"_s;
    qputenv("LOCALAPPDATA", "C:\\Users\\someone\\AppData\\Local");
    // Before SDL3.dll is loaded, so that its handler passes errors on to this one.
    xerrorprobeInstall();
    qunsetenv("COSMOSDL_LIBRARY");
    // Without the archive's library the plugin cannot start; the application still has to exist
    // for the test to say why it skips.
    qputenv("QT_QPA_PLATFORM", QFile::exists(archiveLibrary) ? "cosmosdl" : "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", "/zip/fonts");
    QApplication app(argc, argv);
    tst_WindowsHost tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_windowshost.moc"
