/*
 * Lets any thread interrupt a dispatcher blocked in poll by making a descriptor readable. init
 * must succeed first: it fills fds with a pipe, or on Windows with two ends of a loopback TCP
 * connection. The dispatcher then polls what prepare returns and hands the result to check, while
 * other threads call wakeUp. The two sides share wakeUps, whose bit 0 lets one byte stand for many
 * wake-ups until check drains it and clears the bit.
 */
#include "qcosmothreadpipe.h"

#include <QtCore/private/qeventdispatcher_unix_p.h>

#include <cosmo.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <type_traits>
#include <utility>

// Same members and same signatures as the toolkit's class, so this stays a drop-in for it.
template<typename Pipe>
using CheckResult = decltype(std::declval<Pipe &>().check(std::declval<const pollfd &>()));
static_assert(std::is_same_v<decltype(QThreadPipe::fds), decltype(QCosmoThreadPipe::fds)>);
static_assert(std::is_same_v<decltype(QThreadPipe::wakeUps), decltype(QCosmoThreadPipe::wakeUps)>);
static_assert(std::is_same_v<decltype(std::declval<QThreadPipe &>().init()),
                             decltype(std::declval<QCosmoThreadPipe &>().init())>);
static_assert(std::is_same_v<decltype(std::declval<const QThreadPipe &>().prepare()),
                             decltype(std::declval<const QCosmoThreadPipe &>().prepare())>);
static_assert(std::is_same_v<decltype(std::declval<QThreadPipe &>().wakeUp()),
                             decltype(std::declval<QCosmoThreadPipe &>().wakeUp())>);
static_assert(std::is_same_v<CheckResult<QThreadPipe>, CheckResult<QCosmoThreadPipe>>);

namespace {

void closeRetrying(int fd)
{
    while (::close(fd) == -1 && errno == EINTR) {
    }
}

// Both sides stay in network byte order, which is enough for equality. Comparing fields rather
// than raw memory leaves the padding out.
bool sameEndpoint(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port
            && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// perror prints the current errno, so callers must reach this with the failing call's value
// intact.
bool failed()
{
    perror("QThreadPipe: Unable to create pipe");
    return false;
}

} // namespace

QCosmoThreadPipe::QCosmoThreadPipe() = default;

QCosmoThreadPipe::~QCosmoThreadPipe()
{
    if (fds[0] >= 0)
        ::close(fds[0]);
    if (fds[1] >= 0 && fds[1] != fds[0])
        ::close(fds[1]);
}

bool QCosmoThreadPipe::init()
{
    if (!IsWindows()) {
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == -1)
            return failed();
        return true;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener == -1)
        return failed();
    // From here -1 means not open, and fds[0] alone decides below whether setup succeeded.
    fds[0] = -1;
    fds[1] = -1;

    // 127.0.0.1, port 0: the system picks a free port, which getsockname then reads back.
    sockaddr_in address = {};
    static_assert(sizeof address == 16);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto *addressp = reinterpret_cast<sockaddr *>(&address);
    socklen_t addressLength = sizeof address;

    // The chain stops at the first failure, keeping its errno. Listening comes before connecting
    // because the backlog completes the connection, so one thread can connect first and accept
    // afterwards.
    if (::bind(listener, addressp, sizeof address) == 0 && ::listen(listener, 1) == 0
        && ::getsockname(listener, addressp, &addressLength) == 0
        && (fds[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) != -1
        && ::connect(fds[1], addressp, sizeof address) == 0
        && (fds[0] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) != -1) {
        // Any process on this host can connect to the port before we do; the read end must be
        // our own write end's peer.
        sockaddr_in peer = {};
        sockaddr_in own = {};
        socklen_t peerLength = sizeof peer;
        socklen_t ownLength = sizeof own;
        const bool queried = ::getpeername(fds[0], reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0
                && ::getsockname(fds[1], reinterpret_cast<sockaddr *>(&own), &ownLength) == 0;
        if (!queried || !sameEndpoint(peer, own)) {
            // A mismatch is not a failed call and sets no errno, so one is supplied for the
            // message.
            if (queried)
                errno = ECONNABORTED;
            const int error = errno;
            closeRetrying(fds[0]);
            fds[0] = -1;
            errno = error;
        }
    }

    // The message reports the step that failed, not the cleanup.
    const int error = errno;
    closeRetrying(listener);
    if (fds[0] == -1) {
        if (fds[1] != -1)
            closeRetrying(fds[1]);
        fds[1] = -1;
        errno = error;
        return failed();
    }

    // Made non-blocking only now, so that the connect above waited for the listener.
    const int flags = ::fcntl(fds[1], F_GETFL);
    if (flags != -1)
        ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    return true;
}

pollfd QCosmoThreadPipe::prepare() const
{
    return pollfd { fds[0], POLLIN, 0 };
}

void QCosmoThreadPipe::wakeUp()
{
    // The old value is returned: the first caller sees 0 and writes, later ones see 1 and skip
    // until check resets it.
    if ((wakeUps.fetchAndOrAcquire(1) & 1) == 0) {
        const char c = 0;
        while (::write(fds[1], &c, 1) == -1 && errno == EINTR) {
        }
    }
}

int QCosmoThreadPipe::check(const pollfd &pfd)
{
    Q_ASSERT(pfd.fd == fds[0]);

    const int readyread = pfd.revents & POLLIN;
    if (readyread) {
        // Drain, so the next poll sleeps again; the read end is non-blocking.
        char c[16];
        while (::read(fds[0], c, sizeof c) > 0) {
        }
        // Cleared only after draining. In the reverse order, the drain could swallow a new
        // wake-up's byte while its bit stayed set, and later wakeUp calls would write nothing.
        if (!wakeUps.testAndSetRelease(1, 0))
            qWarning("QThreadPipe: internal error, wakeUps.testAndSetRelease(1, 0) failed!");
    }
    return readyread;
}
