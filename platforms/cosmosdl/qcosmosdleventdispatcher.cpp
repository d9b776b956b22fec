#include "qcosmosdleventdispatcher.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/private/qcore_unix_p.h>
#include <QtCore/private/qeventdispatcher_unix_p.h>
#include <QtCore/private/qthread_p.h>
#include <qpa/qwindowsysteminterface.h>

namespace QCOSMOSDL_NAMESPACE {

// Registered with the dispatcher directly rather than enabled: the dispatcher is made before
// it is installed for its thread, and enabling would register with whatever dispatcher the
// constructing thread has. Never enabled, it also stays put when the dispatcher moves thread.
class QCosmoSdlEventDispatcher::ReadEndNotifier : public QSocketNotifier
{
public:
    ReadEndNotifier(QCosmoThreadPipe &pipe, QObject *parent)
        : QSocketNotifier(QSocketNotifier::Read, parent), pipe(pipe)
    {
        setSocket(pipe.fds[0]);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::SockAct)
            return QSocketNotifier::event(e);
        pipe.check(pollfd { pipe.fds[0], POLLIN, POLLIN });
        return true;
    }

private:
    QCosmoThreadPipe &pipe;
};

QCosmoSdlEventDispatcher::QCosmoSdlEventDispatcher(QObject *parent)
    : QUnixEventDispatcherQPA(parent)
{
    if (Q_UNLIKELY(!threadPipe.init()))
        qFatal("QEventDispatcherUNIXPrivate(): Cannot continue without a thread pipe");
    readEndNotifier = std::make_unique<ReadEndNotifier>(threadPipe, this);
    registerSocketNotifier(readEndNotifier.get());
}

QCosmoSdlEventDispatcher::~QCosmoSdlEventDispatcher()
{
    unregisterSocketNotifier(readEndNotifier.get());
}

bool QCosmoSdlEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    if (!(flags & QEventLoop::ExcludeSocketNotifiers) || !(flags & QEventLoop::WaitForMoreEvents))
        return QUnixEventDispatcherQPA::processEvents(flags);

    // Such a pass of the toolkit's would sleep on the toolkit's own channel alone. So it runs
    // without sleeping, and the sleep happens here, on the read end, under the same conditions
    // and up to the same time as the toolkit's.
    const QEventLoop::ProcessEventsFlags once = flags & ~QEventLoop::WaitForMoreEvents;
    if (QUnixEventDispatcherQPA::processEvents(once))
        return true;
    auto *d = static_cast<QEventDispatcherUNIXPrivate *>(QObjectPrivate::get(this));
    if (!d->threadData.loadRelaxed()->canWaitLocked() || d->interrupt.loadRelaxed())
        return false;
    const bool timers = !(flags & QEventLoop::X11ExcludeTimers);
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    if (timers) {
        if (const auto wait = d->timerList.timerWait())
            deadline = QDeadlineTimer(*wait, Qt::PreciseTimer);
    }

    emit aboutToBlock();
    pollfd readEnd = threadPipe.prepare();
    int events = 0;
    switch (qt_safe_poll(&readEnd, 1, deadline)) {
    case -1:
        qErrnoWarning("qt_safe_poll");
        break;
    case 0:
        break;
    default:
        events += threadPipe.check(readEnd);
        break;
    }
    if (timers)
        events += d->activateTimers();
    return QWindowSystemInterface::sendWindowSystemEvents(flags) || events > 0;
}

void QCosmoSdlEventDispatcher::wakeUp()
{
    threadPipe.wakeUp();
}

} // namespace QCOSMOSDL_NAMESPACE
