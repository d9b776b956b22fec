/*
 * Checks a wake-up channel that is a pipe off Windows and a connected pair of loopback sockets
 * when __hostos says Windows. Tests pick the kind by writing __hostos before init(). The socket,
 * pipe and close calls go through wrappers that consult one shared Injection, which is armed only
 * while initCapturingStderr runs init(). Leaks are found by comparing descriptor counts from
 * before and after. Both globals are reset around every test row, so no row depends on another.
 */
#include <qcosmothreadpipe.h>

#include <cosmo.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace Qt::StringLiterals;

// Failure injection: while armed, the n-th call of one function fails with a given errno, a
// foreign socket can connect to the listener just before init's own connect, and every close
// can be interrupted once before it really closes.
namespace {
// One planned failure plus a record of what happened. With function "socket", call 2 and error
// ENFILE, the first socket() goes through and the second returns -1 with ENFILE.
struct Injection
{
    bool armed = false;
    std::string function;
    // Counts start at 1, so 0 matches no call.
    int call = 0;
    int error = 0;
    bool foreignConnection = false;
    bool interruptCloses = false;
    // Calls per function while armed, those that succeed included; tests read it to see which path
    // init took.
    std::map<std::string, int> calls;
    // Descriptor numbers whose close has already been interrupted once.
    std::set<int> interrupted;
    // The test owns this socket and must close it; -1 means there is none.
    int foreignFd = -1;
};
Injection inject;

// Returns true with errno set when this very call is to fail. Nothing is counted while disarmed,
// so the helpers' own system calls do not shift the numbering.
bool injectFailure(const char *function)
{
    if (!inject.armed)
        return false;
    const int n = ++inject.calls[function];
    if (inject.function != function || n != inject.call)
        return false;
    errno = inject.error;
    return true;
}
} // namespace

extern "C" {
// Under the linker's --wrap option, a call to socket() lands in __wrap_socket, and __real_socket
// names the library's own function. The same holds for the other pairs.
int __real_socket(int, int, int);
int __real_bind(int, const sockaddr *, socklen_t);
int __real_listen(int, int);
int __real_getsockname(int, sockaddr *, socklen_t *);
int __real_getpeername(int, sockaddr *, socklen_t *);
int __real_connect(int, const sockaddr *, socklen_t);
int __real_accept4(int, sockaddr *, socklen_t *, int);
int __real_close(int);
int __real_pipe2(int *, int);

int __wrap_socket(int domain, int type, int protocol)
{
    return injectFailure("socket") ? -1 : __real_socket(domain, type, protocol);
}
int __wrap_bind(int fd, const sockaddr *address, socklen_t length)
{
    return injectFailure("bind") ? -1 : __real_bind(fd, address, length);
}
int __wrap_listen(int fd, int backlog)
{
    return injectFailure("listen") ? -1 : __real_listen(fd, backlog);
}
int __wrap_getsockname(int fd, sockaddr *address, socklen_t *length)
{
    return injectFailure("getsockname") ? -1 : __real_getsockname(fd, address, length);
}
int __wrap_getpeername(int fd, sockaddr *address, socklen_t *length)
{
    return injectFailure("getpeername") ? -1 : __real_getpeername(fd, address, length);
}
int __wrap_connect(int fd, const sockaddr *address, socklen_t length)
{
    if (injectFailure("connect"))
        return -1;
    // The check for -1 limits this to one foreign client for each test row.
    if (inject.armed && inject.foreignConnection && inject.foreignFd == -1) {
        // Another client queues first, so accept returns its connection.
        inject.foreignFd = __real_socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // This socket blocks, so once connect returns its connection is established ahead of
        // init's. The __real_ calls keep it out of the counts.
        if (__real_connect(inject.foreignFd, address, length) != 0)
            qFatal("foreign connect: %s", strerror(errno));
    }
    return __real_connect(fd, address, length);
}
int __wrap_accept4(int fd, sockaddr *address, socklen_t *length, int flags)
{
    return injectFailure("accept4") ? -1 : __real_accept4(fd, address, length, flags);
}
int __wrap_close(int fd)
{
    // insert() reports true only the first time a number is seen. The descriptor is still open
    // after this -1, so the caller has to close again to be rid of it.
    if (inject.armed && inject.interruptCloses && inject.interrupted.insert(fd).second) {
        errno = EINTR;
        return -1;
    }
    return __real_close(fd);
}
int __wrap_pipe2(int *fds, int flags)
{
    return injectFailure("pipe2") ? -1 : __real_pipe2(fds, flags);
}
}

namespace {

// QDir::System lists special files such as FIFOs and sockets, the kinds init creates. Regular
// files and folders are not asked for, so only the difference between two counts means anything.
int openDescriptors()
{
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Runs init with standard error going to a file, and returns what it printed.
QByteArray initCapturingStderr(QCosmoThreadPipe &pipe, bool *result)
{
    QTemporaryFile file;
    if (!file.open())
        qFatal("no temporary file");
    // Text buffered earlier must go to the real standard error, not into the capture.
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    // Armed for init alone, so neither the redirection nor later closes are counted or made to
    // fail.
    inject.armed = true;
    *result = pipe.init();
    inject.armed = false;
    // Anything init left in the buffer has to reach the file before the descriptor is switched
    // back.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    __real_close(saved);
    // The duplicated descriptor shares its offset with the file, which therefore stands at the end
    // of what was printed.
    file.seek(0);
    return file.readAll();
}

sockaddr_in localAddress(int fd)
{
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("getsockname: %s", strerror(errno));
    return address;
}

sockaddr_in peerAddress(int fd)
{
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("getpeername: %s", strerror(errno));
    return address;
}

QString endpoint(const sockaddr_in &address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return u"%1:%2"_s.arg(QLatin1StringView(text)).arg(ntohs(address.sin_port));
}

// The -1 for a failed query equals none of the values the tests expect.
int socketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(fd, level, name, &value, &length) != 0)
        return -1;
    return value;
}

// If the query fails, n stays -1 and cannot pass for an empty channel.
int pendingBytes(int fd)
{
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// A zero timeout makes this a snapshot; callers that wait for a byte to arrive wrap it in
// QTRY_VERIFY.
bool readable(int fd)
{
    pollfd pfd = { fd, POLLIN, 0 };
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN);
}

// What the toolkit's dispatcher does with the channel, independent of the class under test:
// wakeUp writes a zero byte to the write end; check, on POLLIN, reads 16-byte pieces until a
// read returns 0 or less. Returns the errno that ended the drain.
void toolkitWrite(const QCosmoThreadPipe &pipe, int bytes)
{
    const QByteArray zeros(bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        ssize_t n;
        do
            n = ::write(pipe.fds[1], zeros.constData() + i, 1);
        while (n == -1 && errno == EINTR);
        // A failure here leaves only this helper, but the running test is still marked as failed.
        QCOMPARE(n, 1);
    }
}

int toolkitDrain(const QCosmoThreadPipe &pipe, int *drained)
{
    char c[16];
    ssize_t n;
    *drained = 0;
    // 40 pending bytes come out as 16, 16 and 8; the next read fails with EAGAIN. On a blocking
    // read end that last read would hang.
    while ((n = ::read(pipe.fds[0], c, sizeof c)) > 0)
        *drained += int(n);
    return n == 0 ? 0 : errno;
}

} // namespace

class tst_QCosmoThreadPipe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pipeOffWindows();
    void loopbackPairOnWindows();
    void toolkitContract_data();
    void toolkitContract();
    void wakeUpKeepsOneBytePending_data();
    void wakeUpKeepsOneBytePending();
    void interruptedClosesStillClose();
    void failure_data();
    void failure();
};

void tst_QCosmoThreadPipe::init()
{
    inject = Injection();
    __hostos = 0;
}

// Runs after a failed check too, so a foreign socket left behind by an early return is still
// closed.
void tst_QCosmoThreadPipe::cleanup()
{
    if (inject.foreignFd != -1)
        __real_close(inject.foreignFd);
    inject = Injection();
    __hostos = 0;
}

void tst_QCosmoThreadPipe::pipeOffWindows()
{
    const int before = openDescriptors();
    {
        QCosmoThreadPipe pipe;
        bool ok = false;
        QCOMPARE(initCapturingStderr(pipe, &ok), QByteArray());
        QVERIFY(ok);
        // No socket may be created on this path; operator[] yields 0 for a function that was not
        // called.
        QCOMPARE(inject.calls["socket"], 0);
        QCOMPARE(openDescriptors(), before + 2);
        QVERIFY(pipe.fds[0] >= 0);
        QVERIFY(pipe.fds[1] >= 0);
        QVERIFY(pipe.fds[0] != pipe.fds[1]);
        for (int fd : pipe.fds) {
            struct stat st;
            QCOMPARE(fstat(fd, &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
            QVERIFY(fcntl(fd, F_GETFL) & O_NONBLOCK);
            QVERIFY(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
        QCOMPARE(fcntl(pipe.fds[0], F_GETFL) & O_ACCMODE, O_RDONLY);
        QCOMPARE(fcntl(pipe.fds[1], F_GETFL) & O_ACCMODE, O_WRONLY);
    }
    // The destructor has closed both ends by now.
    QCOMPARE(openDescriptors(), before);
}

void tst_QCosmoThreadPipe::loopbackPairOnWindows()
{
    __hostos = _HOSTWINDOWS;
    const int before = openDescriptors();
    sockaddr_in listenerAddress = {};
    {
        QCosmoThreadPipe pipe;
        bool ok = false;
        QCOMPARE(initCapturingStderr(pipe, &ok), QByteArray());
        QVERIFY(ok);
        // One for the listener and one for the write end; the read end comes out of accept4.
        QCOMPARE(inject.calls["socket"], 2);
        // Only the two ends remain: the listener is gone.
        QCOMPARE(openDescriptors(), before + 2);
        QVERIFY(pipe.fds[0] != pipe.fds[1]);

        const int readEnd = pipe.fds[0];
        const int writeEnd = pipe.fds[1];
        for (int fd : pipe.fds) {
            QCOMPARE(socketOption(fd, SOL_SOCKET, SO_DOMAIN), AF_INET);
            QCOMPARE(socketOption(fd, SOL_SOCKET, SO_TYPE), SOCK_STREAM);
            // Neither end may be the listening socket itself.
            QCOMPARE(socketOption(fd, SOL_SOCKET, SO_ACCEPTCONN), 0);
            QVERIFY(fcntl(fd, F_GETFL) & O_NONBLOCK);
            QVERIFY(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
        // The read end is the server side of the write end's connection, both on 127.0.0.1.
        QCOMPARE(endpoint(peerAddress(readEnd)), endpoint(localAddress(writeEnd)));
        QCOMPARE(endpoint(peerAddress(writeEnd)), endpoint(localAddress(readEnd)));
        QVERIFY(endpoint(localAddress(readEnd)).startsWith("127.0.0.1:"_L1));
        QVERIFY(endpoint(localAddress(writeEnd)).startsWith("127.0.0.1:"_L1));
        // An accepted socket keeps its listener's port, so this address still tells where the
        // listener was after the pipe is gone.
        listenerAddress = localAddress(readEnd);
    }
    QCOMPARE(openDescriptors(), before);

    // Nothing listens on the port any more.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QCOMPARE(::connect(probe, reinterpret_cast<sockaddr *>(&listenerAddress), sizeof listenerAddress), -1);
    QCOMPARE(errno, ECONNREFUSED);
    __real_close(probe);
}

void tst_QCosmoThreadPipe::toolkitContract_data()
{
    QTest::addColumn<int>("host");
    QTest::addColumn<int>("bytes");
    QTest::newRow("pipe, one wake-up") << 0 << 1;
    QTest::newRow("pipe, several wake-ups") << 0 << 40;
    QTest::newRow("sockets, one wake-up") << _HOSTWINDOWS << 1;
    QTest::newRow("sockets, several wake-ups") << _HOSTWINDOWS << 40;
}

void tst_QCosmoThreadPipe::toolkitContract()
{
    QFETCH(int, host);
    QFETCH(int, bytes);
    __hostos = host;
    QCosmoThreadPipe pipe;
    QVERIFY(pipe.init());

    // Taken while the channel is empty, then copied below for the actual poll.
    const pollfd polled = pipe.prepare();
    QCOMPARE(polled.fd, pipe.fds[0]);
    QCOMPARE(polled.events, short(POLLIN));
    QVERIFY(!readable(pipe.fds[0]));

    toolkitWrite(pipe, bytes);
    pollfd pfd = polled;
    QCOMPARE(::poll(&pfd, 1, 5000), 1);
    QVERIFY(pfd.revents & POLLIN);
    // poll returns at the first byte, while later ones may still be on their way through the
    // loopback, so the full count is waited for.
    QTRY_COMPARE(pendingBytes(pipe.fds[0]), bytes);

    int drained = 0;
    // EAGAIN, not 0, shows that the read end does not block and that the write end is still open.
    QCOMPARE(toolkitDrain(pipe, &drained), EAGAIN);
    QCOMPARE(drained, bytes);
    QVERIFY(!readable(pipe.fds[0]));
}

void tst_QCosmoThreadPipe::wakeUpKeepsOneBytePending_data()
{
    QTest::addColumn<int>("host");
    QTest::newRow("pipe") << 0;
    QTest::newRow("sockets") << _HOSTWINDOWS;
}

void tst_QCosmoThreadPipe::wakeUpKeepsOneBytePending()
{
    QFETCH(int, host);
    __hostos = host;
    QCosmoThreadPipe pipe;
    QVERIFY(pipe.init());
    QCOMPARE(pipe.wakeUps.loadRelaxed(), 0);

    // The second round shows that check() makes the channel ready for another wake-up.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i)
            pipe.wakeUp();
        // Three calls leave the counter at 1 and a single byte in the channel, so repeated
        // wake-ups cannot fill it.
        QCOMPARE(pipe.wakeUps.loadRelaxed(), 1);
        QTRY_VERIFY(readable(pipe.fds[0]));
        QCOMPARE(pendingBytes(pipe.fds[0]), 1);

        pollfd pfd = pipe.prepare();
        QCOMPARE(::poll(&pfd, 1, 0), 1);
        QCOMPARE(pipe.check(pfd), int(POLLIN));
        // Byte and flag have to go together: a flag left set with the byte gone would keep later
        // wake-ups from writing.
        QCOMPARE(pipe.wakeUps.loadRelaxed(), 0);
        QVERIFY(!readable(pipe.fds[0]));
    }

    // Nothing reported: nothing read, the flag untouched.
    pipe.wakeUp();
    QTRY_VERIFY(readable(pipe.fds[0]));
    QCOMPARE(pipe.check(pollfd { pipe.fds[0], POLLIN, 0 }), 0);
    QCOMPARE(pendingBytes(pipe.fds[0]), 1);
    QCOMPARE(pipe.wakeUps.loadRelaxed(), 1);
}

void tst_QCosmoThreadPipe::interruptedClosesStillClose()
{
    __hostos = _HOSTWINDOWS;
    inject.interruptCloses = true;
    const int before = openDescriptors();
    {
        QCosmoThreadPipe pipe;
        bool ok = false;
        QCOMPARE(initCapturingStderr(pipe, &ok), QByteArray());
        QVERIFY(ok);
        // Only the listener is closed during init, and its first close was interrupted.
        QCOMPARE(inject.interrupted.size(), size_t(1));
        // A listener whose close was not repeated would make this before + 3.
        QCOMPARE(openDescriptors(), before + 2);
    }
    QCOMPARE(openDescriptors(), before);
}

void tst_QCosmoThreadPipe::failure_data()
{
    QTest::addColumn<int>("host");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<bool>("interruptCloses");
    QTest::addColumn<QByteArray>("message");

    struct Row
    {
        const char *name;
        int host;
        const char *function;
        int call;
        // Serves both as the injected errno and as the error the printed message must name.
        int error;
        bool foreign;
    };
    const Row rows[] = {
        { "pipe2", 0, "pipe2", 1, EMFILE, false },
        { "listening socket", _HOSTWINDOWS, "socket", 1, EMFILE, false },
        { "bind", _HOSTWINDOWS, "bind", 1, EADDRINUSE, false },
        { "listen", _HOSTWINDOWS, "listen", 1, ENOBUFS, false },
        { "getsockname", _HOSTWINDOWS, "getsockname", 1, ENOBUFS, false },
        { "second socket", _HOSTWINDOWS, "socket", 2, ENFILE, false },
        { "connect", _HOSTWINDOWS, "connect", 1, ECONNREFUSED, false },
        { "accept4", _HOSTWINDOWS, "accept4", 1, EMFILE, false },
        { "getpeername", _HOSTWINDOWS, "getpeername", 1, ENOTCONN, false },
        { "write end's getsockname", _HOSTWINDOWS, "getsockname", 2, ENOBUFS, false },
        { "foreign connection accepted", _HOSTWINDOWS, "", 0, ECONNABORTED, true },
    };
    // Eleven failures, each with and without interrupted closes, give 22 rows. In the interrupted
    // ones the clean-up sets errno to EINTR, yet the message must still name the first error. The
    // foreign row injects no failing call: init itself has to notice that the accepted peer is not
    // its own socket.
    for (const Row &row : rows) {
        const QByteArray message =
                "QThreadPipe: Unable to create pipe: "_ba + strerror(row.error) + '\n';
        for (bool interrupt : { false, true }) {
            const QByteArray name = QByteArray(row.name) + (interrupt ? ", closes interrupted" : "");
            QTest::newRow(name.constData()) << row.host << QString::fromLatin1(row.function)
                                            << row.call << row.error << row.foreign << interrupt
                                            << message;
        }
    }
}

void tst_QCosmoThreadPipe::failure()
{
    QFETCH(int, host);
    QFETCH(QString, function);
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(bool, foreign);
    QFETCH(bool, interruptCloses);
    QFETCH(QByteArray, message);

    __hostos = host;
    inject.function = function.toStdString();
    inject.call = call;
    inject.error = error;
    inject.foreignConnection = foreign;
    inject.interruptCloses = interruptCloses;

    const int before = openDescriptors();
    {
        QCosmoThreadPipe pipe;
        // Starts as true, so an init that reports success cannot pass for a failure.
        bool ok = true;
        QCOMPARE(initCapturingStderr(pipe, &ok), message);
        QVERIFY(!ok);
        QCOMPARE(pipe.fds[0], -1);
        QCOMPARE(pipe.fds[1], -1);
        // The foreign socket belongs to the test and is closed before counting. Setting it to -1
        // keeps cleanup() from closing the number again.
        if (foreign) {
            QVERIFY(inject.foreignFd != -1);
            __real_close(inject.foreignFd);
            inject.foreignFd = -1;
        }
        // Counted while the pipe still exists: init must release everything itself, not leave it
        // to the destructor.
        QCOMPARE(openDescriptors(), before);
    }
    // Destroying a pipe that failed to start must not change the count either.
    QCOMPARE(openDescriptors(), before);
}

QTEST_GUILESS_MAIN(tst_QCosmoThreadPipe)
#include "tst_qcosmothreadpipe.moc"
