#pragma once

#include <qcosmothreadpipe.h>

#include <QtGui/private/qunixeventdispatcher_qpa_p.h>

#include <memory>

namespace QCOSMOSDL_NAMESPACE {

// The Qt thread's dispatcher on a Windows host: the toolkit's poll-based one, woken through the
// loopback TCP pair of QCosmoThreadPipe instead of the toolkit's own channel (an eventfd, which
// that host cannot poll). The read end is polled as a socket notifier of this dispatcher, so it
// joins the same poll as every other descriptor, and its activation drains it; a pass that
// leaves out socket notifiers sleeps on the read end by itself.
class QCosmoSdlEventDispatcher : public QUnixEventDispatcherQPA
{
    Q_OBJECT

public:
    explicit QCosmoSdlEventDispatcher(QObject *parent = nullptr);
    ~QCosmoSdlEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void wakeUp() override;

    const QCosmoThreadPipe &wakeUpChannel() const { return threadPipe; }

private:
    class ReadEndNotifier;

    QCosmoThreadPipe threadPipe;
    std::unique_ptr<ReadEndNotifier> readEndNotifier;
};

} // namespace QCOSMOSDL_NAMESPACE
