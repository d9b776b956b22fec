/*
 * Filters the toolkit's window system events for as long as the object lives, and passes each one
 * on to the default handling.
 */
#include "qcosmosdlexposefilter.h"

#include <QtGui/QWindow>

namespace QCOSMOSDL_NAMESPACE {

QCosmoSdlExposeFilter::QCosmoSdlExposeFilter()
{
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
}

QCosmoSdlExposeFilter::~QCosmoSdlExposeFilter()
{
    QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this);
}

bool QCosmoSdlExposeFilter::sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent *event)
{
    if (event->type == QWindowSystemInterfacePrivate::Expose) {
        auto *expose = static_cast<QWindowSystemInterfacePrivate::ExposeEvent *>(event);
        // A window without a platform window has nothing to paint on, so its expose is delivered
        // as not exposed.
        if (expose->window && !expose->window->handle())
            expose->isExposed = false;
    }
    return QWindowSystemEventHandler::sendEvent(event);
}

} // namespace QCOSMOSDL_NAMESPACE
