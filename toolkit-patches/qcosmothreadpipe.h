// The wake-up channel of a poll-based event dispatcher: a descriptor the dispatcher polls for
// input and one that any thread writes a byte to. On a Windows host it is a connected pair of
// loopback TCP sockets (the descriptors the runtime can poll there), elsewhere a pipe.
//
// This is the toolkit's QThreadPipe with its init replaced. The toolkit's own class cannot take
// another init: it is hidden inside QtCore and built on an eventfd there, which its wakeUp and
// check read and write directly. So this class repeats its members and interface (checked
// against the toolkit's declaration in the source file) and the toolkit's pipe behaviour of
// prepare, wakeUp, check and the destructor; only init is ours.
#pragma once

#include <QtCore/qatomic.h>
#include <QtCore/qglobal.h>

#include <poll.h>

struct QCosmoThreadPipe
{
    QCosmoThreadPipe();
    ~QCosmoThreadPipe();
    Q_DISABLE_COPY_MOVE(QCosmoThreadPipe)

    bool init();
    pollfd prepare() const;

    void wakeUp();
    int check(const pollfd &pfd);

    // The read end, polled by the dispatcher, then the write end.
    int fds[2] = { -1, -1 };
    // Bit 0 is set while a wake-up byte is pending, so the write end never fills.
    QAtomicInt wakeUps;
};
