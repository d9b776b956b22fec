#include "qcosmosdleventdispatcher.h"

#include <QtCore/QSocketNotifier>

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
    if (!(flags & QEventLoop::ExcludeSocketNotifiers))
        return QUnixEventDispatcherQPA::processEvents(flags);
    // Such a pass does not poll the read end; meanwhile wake-ups also go through the toolkit's
    // channel, which it always polls.
    notifiersExcluded.ref();
    const bool processed = QUnixEventDispatcherQPA::processEvents(flags);
    notifiersExcluded.deref();
    return processed;
}

void QCosmoSdlEventDispatcher::wakeUp()
{
    threadPipe.wakeUp();
    if (notifiersExcluded.loadAcquire())
        QUnixEventDispatcherQPA::wakeUp();
}

} // namespace QCOSMOSDL_NAMESPACE
