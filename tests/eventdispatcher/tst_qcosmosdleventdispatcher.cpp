#include <qcosmosdleventdispatcher.h>
#include <qcosmosdlintegration.h>

#include <cosmo.h>

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/private/qeventdispatcher_unix_p.h>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using QCosmoSdlX11::QCosmoSdlEventDispatcher;

namespace {

QString endpoint(int fd, bool peer)
{
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    auto *sa = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? getpeername(fd, sa, &length) : getsockname(fd, sa, &length)) != 0)
        return u"error: "_s + QString::fromLocal8Bit(strerror(errno));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return u"%1:%2"_s.arg(QLatin1StringView(text)).arg(ntohs(address.sin_port));
}

int socketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(fd, level, name, &value, &length) != 0)
        return -1;
    return value;
}

// Bytes that have ever arrived at a TCP socket.
quint64 bytesReceived(int fd)
{
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        qFatal("TCP_INFO: %s", strerror(errno));
    return info.tcpi_bytes_received;
}

int pendingBytes(int fd)
{
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

void verifyLoopbackPair(const QCosmoThreadPipe &pipe)
{
    const int readEnd = pipe.fds[0];
    const int writeEnd = pipe.fds[1];
    QVERIFY(readEnd >= 0);
    QVERIFY(writeEnd >= 0);
    QVERIFY(readEnd != writeEnd);
    for (int fd : pipe.fds) {
        QCOMPARE(socketOption(fd, SOL_SOCKET, SO_DOMAIN), AF_INET);
        QCOMPARE(socketOption(fd, SOL_SOCKET, SO_TYPE), SOCK_STREAM);
        QCOMPARE(socketOption(fd, SOL_SOCKET, SO_ACCEPTCONN), 0);
        QVERIFY(fcntl(fd, F_GETFL) & O_NONBLOCK);
        QVERIFY(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        QVERIFY(endpoint(fd, false).startsWith("127.0.0.1:"_L1));
    }
    QCOMPARE(endpoint(readEnd, true), endpoint(writeEnd, false));
    QCOMPARE(endpoint(writeEnd, true), endpoint(readEnd, false));
}

// The toolkit's own wake-up channel of a dispatcher, made what it is on a Windows host, where it
// cannot be polled: its descriptor never turns readable and takes no byte. For the dispatcher's
// own thread, while no pass is polling.
class DeafToolkitChannel
{
public:
    explicit DeafToolkitChannel(QAbstractEventDispatcher *dispatcher)
        : fd(static_cast<QEventDispatcherUNIXPrivate *>(QObjectPrivate::get(dispatcher))
                     ->threadPipe.fds[0])
    {
        // A pipe's read end while its write end stays open and unwritten.
        if (::pipe2(deaf, O_CLOEXEC) != 0 || (saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) == -1
            || ::dup3(deaf[0], fd, O_CLOEXEC) == -1)
            qFatal("deafening the toolkit's channel: %s", strerror(errno));
    }
    ~DeafToolkitChannel()
    {
        ::dup3(saved, fd, O_CLOEXEC);
        ::close(saved);
        ::close(deaf[0]);
        ::close(deaf[1]);
    }
    Q_DISABLE_COPY_MOVE(DeafToolkitChannel)

private:
    const int fd;
    int saved = -1;
    int deaf[2] = { -1, -1 };
};

// The descriptors that a thread of this process sleeps on in poll; none while it is elsewhere.
QList<int> pollingOn(pid_t tid)
{
    QFile file(u"/proc/self/task/%1/syscall"_s.arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "number first-argument second-argument ...", the arguments in hexadecimal.
    const QList<QByteArray> fields = file.readAll().split(' ');
    bool ok = false;
    const long number = fields.value(0).toLong(&ok);
    if (!ok || (number != SYS_poll && number != SYS_ppoll) || fields.size() < 3)
        return {};
    // The thread is inside the call and waits there: its array holds still.
    const auto *fds = reinterpret_cast<const pollfd *>(fields[1].toULongLong(nullptr, 16));
    const qulonglong count = fields[2].toULongLong(nullptr, 16);
    QList<int> polled;
    for (qulonglong i = 0; i < count; ++i)
        polled.append(fds[i].fd);
    return polled;
}

class Receiver : public QObject
{
public:
    static constexpr QEvent::Type Posted = QEvent::User;
    std::atomic<int> received = 0;
    std::atomic<QThread *> ranOn = nullptr;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != Posted)
            return QObject::event(e);
        ranOn = QThread::currentThread();
        ++received;
        return true;
    }
};

} // namespace

// A thread whose event loop runs on the dispatcher made for a Windows host, and an object on it
// that counts what reaches it.
class tst_QCosmoSdlEventDispatcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void chosenByHost_data();
    void chosenByHost();
    void descriptorsAreLoopbackPair();
    void crossThreadWakeUps_data();
    void crossThreadWakeUps();
    void oneBytePendingWhileBusy();
    void wakesWhileNotifiersExcluded_data();
    void wakesWhileNotifiersExcluded();
    void passWithoutWaitWhileNotifiersExcluded_data();
    void passWithoutWaitWhileNotifiersExcluded();
    void timerEndsWaitWhileNotifiersExcluded();

private:
    int readEnd() const { return dispatcher->wakeUpChannel().fds[0]; }
    void post(int kind);

    std::thread worker;
    pid_t workerId = 0;
    QThread *thread = nullptr;
    QCosmoSdlEventDispatcher *dispatcher = nullptr;
    Receiver *receiver = nullptr;
    QEventLoop *eventLoop = nullptr;
};

void tst_QCosmoSdlEventDispatcher::init()
{
    // A plain thread that the toolkit adopts, given the dispatcher before its first event loop;
    // joining it orders its end for ThreadSanitizer, which cannot see the toolkit's own locks.
    __hostos = _HOSTWINDOWS;
    std::mutex mutex;
    std::condition_variable condition;
    bool ready = false;
    worker = std::thread([&] {
        auto *made = new QCosmoSdlEventDispatcher;
        QThread::currentThread()->setEventDispatcher(made);
        Receiver here;
        QEventLoop loop;
        {
            std::lock_guard lock(mutex);
            dispatcher = made;
            receiver = &here;
            eventLoop = &loop;
            thread = QThread::currentThread();
            workerId = ::gettid();
            ready = true;
        }
        condition.notify_one();
        loop.exec();
    });
    std::unique_lock lock(mutex);
    condition.wait(lock, [&] { return ready; });
}

void tst_QCosmoSdlEventDispatcher::cleanup()
{
    // The thread ends itself only after this thread's last wake-up, ordered by a lock that
    // ThreadSanitizer sees.
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    QMetaObject::invokeMethod(receiver, [&, loop = eventLoop] {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return done; });
        loop->quit();
    });
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    condition.notify_one();
    worker.join();
    dispatcher = nullptr;
    receiver = nullptr;
    eventLoop = nullptr;
    thread = nullptr;
    __hostos = 0;
}

void tst_QCosmoSdlEventDispatcher::chosenByHost_data()
{
    QTest::addColumn<int>("host");
    QTest::addColumn<QString>("className");
    QTest::newRow("windows host") << _HOSTWINDOWS << u"QCosmoSdlX11::QCosmoSdlEventDispatcher"_s;
    QTest::newRow("other host") << 0 << u"QUnixEventDispatcherQPA"_s;
}

void tst_QCosmoSdlEventDispatcher::chosenByHost()
{
    QFETCH(int, host);
    QFETCH(QString, className);
    __hostos = host;
    QCosmoSdlX11::QCosmoSdlIntegration integration;
    std::unique_ptr<QAbstractEventDispatcher> made(integration.createEventDispatcher());
    QCOMPARE(QString::fromLatin1(made->metaObject()->className()), className);
    if (auto *ours = qobject_cast<QCosmoSdlEventDispatcher *>(made.get()))
        verifyLoopbackPair(ours->wakeUpChannel());
}

void tst_QCosmoSdlEventDispatcher::descriptorsAreLoopbackPair()
{
    verifyLoopbackPair(dispatcher->wakeUpChannel());
}

void tst_QCosmoSdlEventDispatcher::post(int kind)
{
    std::thread poster([&] {
        if (kind == 0) {
            QCoreApplication::postEvent(receiver, new QEvent(Receiver::Posted));
        } else {
            QMetaObject::invokeMethod(receiver, [r = receiver] {
                r->ranOn = QThread::currentThread();
                ++r->received;
            });
        }
    });
    poster.join();
}

void tst_QCosmoSdlEventDispatcher::crossThreadWakeUps_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("postEvent") << 0;
    QTest::newRow("invokeMethod") << 1;
}

void tst_QCosmoSdlEventDispatcher::crossThreadWakeUps()
{
    QFETCH(int, kind);
    // The thread sleeps in poll with no timer: only a wake-up brings each call in, and each
    // comes while no byte is pending, so each sends one byte through the pair.
    const quint64 before = bytesReceived(readEnd());
    constexpr int calls = 20;
    for (int i = 1; i <= calls; ++i) {
        post(kind);
        QTRY_COMPARE(receiver->received.load(), i);
        // A call posted while the thread is still awake runs before the thread reads its byte;
        // the next call would then find the wake-up pending and send none of its own.
        QTRY_COMPARE(dispatcher->wakeUpChannel().wakeUps.loadRelaxed(), 0);
    }
    QCOMPARE(receiver->ranOn.load(), thread);
    QVERIFY2(bytesReceived(readEnd()) - before >= calls,
             qPrintable(QString::number(bytesReceived(readEnd()) - before)));
    QTRY_COMPARE(pendingBytes(readEnd()), 0);
    QCOMPARE(dispatcher->wakeUpChannel().wakeUps.loadRelaxed(), 0);
}

void tst_QCosmoSdlEventDispatcher::oneBytePendingWhileBusy()
{
    QSemaphore entered;
    QSemaphore release;
    QMetaObject::invokeMethod(receiver, [&] {
        entered.release();
        release.acquire();
    });
    QVERIFY(entered.tryAcquire(1, QDeadlineTimer(10000)));

    for (int i = 0; i < 5; ++i)
        post(0);
    // The flag lets only the first of them write.
    QTRY_COMPARE(pendingBytes(readEnd()), 1);
    QCOMPARE(dispatcher->wakeUpChannel().wakeUps.loadRelaxed(), 1);

    release.release();
    QTRY_COMPARE(receiver->received.load(), 5);
    QTRY_COMPARE(pendingBytes(readEnd()), 0);
    QTRY_COMPARE(dispatcher->wakeUpChannel().wakeUps.loadRelaxed(), 0);
}

void tst_QCosmoSdlEventDispatcher::wakesWhileNotifiersExcluded_data()
{
    QTest::addColumn<int>("kind"); // as post() takes it; 2: the dispatcher's wakeUp() alone
    QTest::newRow("postEvent") << 0;
    QTest::newRow("invokeMethod") << 1;
    QTest::newRow("wakeUp") << 2;
}

void tst_QCosmoSdlEventDispatcher::wakesWhileNotifiersExcluded()
{
    QFETCH(int, kind);
    // A pass that excludes socket notifiers does not poll the read end as a notifier, and the
    // toolkit's own channel is of no use on this host; the pass must sleep on the read end and
    // wake. A timer bounds the sleep of a pass that does not. The call that starts the passes
    // may leave its own wake-up pending, which ends the first pass at once: passes run until
    // the test's wake-up has come.
    std::atomic<bool> woken = false;
    std::atomic<bool> returned = false;
    std::atomic<bool> bounded = false;
    QMetaObject::invokeMethod(receiver, [&] {
        DeafToolkitChannel deaf(dispatcher);
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] { bounded = true; });
        bound.start(20s);
        while (!woken) {
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents
                                      | QEventLoop::ExcludeSocketNotifiers);
        }
        returned = true;
    });
    // Whatever fails, the thread is let go before the flags go out of scope.
    const auto release = qScopeGuard([&] {
        woken = true;
        dispatcher->wakeUp();
        QTest::qWaitFor([&] { return returned.load(); }, 30000);
    });
    // It sleeps on the read end of the pair, and on nothing else.
    QTRY_COMPARE(pollingOn(workerId), QList<int> { readEnd() });
    woken = true;
    if (kind == 2)
        std::thread([this] { dispatcher->wakeUp(); }).join();
    else
        post(kind);
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 30000);
    QVERIFY2(!bounded.load(), "woken only by the timer");
    QTRY_COMPARE(receiver->received.load(), kind == 2 ? 0 : 1);
}

void tst_QCosmoSdlEventDispatcher::passWithoutWaitWhileNotifiersExcluded_data()
{
    QTest::addColumn<QEventLoop::ProcessEventsFlags>("flags");
    QTest::newRow("socket notifiers excluded") << QEventLoop::ProcessEventsFlags(
            QEventLoop::ExcludeSocketNotifiers);
    QTest::newRow("user input excluded too") << (QEventLoop::ExcludeSocketNotifiers
                                                 | QEventLoop::ExcludeUserInputEvents);
    QTest::newRow("timers excluded too") << (QEventLoop::ExcludeSocketNotifiers
                                             | QEventLoop::X11ExcludeTimers);
}

void tst_QCosmoSdlEventDispatcher::passWithoutWaitWhileNotifiersExcluded()
{
    QFETCH(QEventLoop::ProcessEventsFlags, flags);
    // A pass that is not to wait returns with nothing to do, whatever it leaves out.
    std::atomic<bool> blocking = false;
    std::atomic<bool> returned = false;
    QMetaObject::invokeMethod(receiver, [&] {
        DeafToolkitChannel deaf(dispatcher);
        const auto sleeping = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                               [&] { blocking = true; });
        dispatcher->processEvents(flags);
        QObject::disconnect(sleeping);
        returned = true;
    });
    const bool ended = QTest::qWaitFor([&] { return returned.load(); }, 10000);
    if (!ended) {
        // Let the thread go, so that the failure ends the test instead of hanging it.
        dispatcher->wakeUp();
        QTRY_VERIFY(returned.load());
    }
    QVERIFY2(ended, "the pass waited");
    QVERIFY2(!blocking.load(), "the pass was about to sleep");
}

void tst_QCosmoSdlEventDispatcher::timerEndsWaitWhileNotifiersExcluded()
{
    // Nothing wakes these passes; the timer's time ends their sleep.
    std::atomic<bool> fired = false;
    std::atomic<bool> returned = false;
    QMetaObject::invokeMethod(receiver, [&] {
        DeafToolkitChannel deaf(dispatcher);
        QTimer::singleShot(50ms, Qt::PreciseTimer, [&] { fired = true; });
        while (!fired)
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeSocketNotifiers);
        returned = true;
    });
    const bool ended = QTest::qWaitFor([&] { return returned.load(); }, 10000);
    if (!ended) {
        // Let the thread go, so that the failure ends the test instead of hanging it.
        dispatcher->wakeUp();
        QTRY_VERIFY(returned.load());
    }
    QVERIFY2(ended, "slept past the timer");
}

QTEST_GUILESS_MAIN(tst_QCosmoSdlEventDispatcher)
#include "tst_qcosmosdleventdispatcher.moc"
