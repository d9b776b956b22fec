#pragma once

#include <QtGui/qpa/qwindowsysteminterface_p.h>

namespace QCOSMOSDL_NAMESPACE {

// Sees every window-system event as the toolkit takes it from its queue. An expose records
// whether the window was exposed when it was queued; by the time it is handled the window's
// platform window may be gone (a window shown and closed before the queue ran), and the toolkit
// would paint and flush a window that has nothing to show the frame on.
class QCosmoSdlExposeFilter : public QWindowSystemEventHandler
{
public:
    QCosmoSdlExposeFilter();
    ~QCosmoSdlExposeFilter() override;

    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent *event) override;
};

} // namespace QCOSMOSDL_NAMESPACE
