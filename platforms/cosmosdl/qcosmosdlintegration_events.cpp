/*
 * Carries SDL events from the SDL thread to the toolkit's thread and sorts them there. enqueue
 * stores a record and posts processQueue, which takes all that has gathered and gives each record
 * to handleEvent in arrival order. Theme, display and clipboard events are dealt with at once; the
 * rest need a live window and go on to the handler for their kind.
 */
#include "qcosmosdlintegration.h"
#include "qcosmosdlclipboard.h"
#include "qcosmosdltheme.h"
#include "qcosmosdlwindow.h"

#include <QtGui/qpa/qwindowsysteminterface.h>

namespace QCOSMOSDL_NAMESPACE {

// SDL thread. The first record of a batch posts the one call that will take the whole batch.
void QCosmoSdlIntegration::enqueue(QCosmoSdlEvent &&event)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    eventQueue.push_back(std::move(event));
    if (!queuePosted) {
        queuePosted = true;
        QMetaObject::invokeMethod(this, &QCosmoSdlIntegration::processQueue, Qt::QueuedConnection);
    }
}

void QCosmoSdlIntegration::processQueue()
{
    std::vector<QCosmoSdlEvent> batch;
    {
        // The batch is taken and the flag cleared under one lock, so a record queued after this
        // posts a new call and cannot be stranded. The handlers run unlocked: some wait on the SDL
        // thread, which would deadlock if that thread were itself waiting in enqueue.
        std::lock_guard<std::mutex> lock(queueMutex);
        batch.swap(eventQueue);
        queuePosted = false;
    }
    for (const QCosmoSdlEvent &event : batch)
        handleEvent(event);
}

void QCosmoSdlIntegration::handleEvent(const QCosmoSdlEvent &record)
{
    const SDL_Event &event = record.event;
    const quint32 type = event.type;

    if (type == SDL_EVENT_SYSTEM_THEME_CHANGED) {
        // A theme event is passed on only when refresh reports true.
        if (theme && theme->refresh())
            QWindowSystemInterface::handleThemeChange();
        return;
    }
    if ((type >= SDL_EVENT_DISPLAY_ORIENTATION && type <= SDL_EVENT_DISPLAY_MOVED)
        || (type >= SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED
            && type <= SDL_EVENT_DISPLAY_USABLE_BOUNDS_CHANGED)) {
        updateScreens();
        return;
    }
    if (type == SDL_EVENT_CLIPBOARD_UPDATE) {
        // The member is tested directly rather than through clipboard(), so an update does not
        // create a clipboard nobody has asked for.
        if (clipboardInstance)
            clipboardInstance->systemChanged(event.clipboard.owner, event.common.timestamp);
        return;
    }

    const bool windowEvent = type >= SDL_EVENT_WINDOW_SHOWN && type <= SDL_EVENT_WINDOW_HDR_STATE_CHANGED;
    const bool keyEvent = type == SDL_EVENT_KEY_DOWN || type == SDL_EVENT_KEY_UP;
    const bool textEvent = type == SDL_EVENT_TEXT_INPUT;
    const bool mouseEvent = type >= SDL_EVENT_MOUSE_MOTION && type <= SDL_EVENT_MOUSE_WHEEL;
    const bool dropEvent = type >= SDL_EVENT_DROP_FILE && type <= SDL_EVENT_DROP_COMPLETE;
    if (!windowEvent && !keyEvent && !textEvent && !mouseEvent && !dropEvent)
        return;

    // The window id sits at the same place in all of these event records.
    QCosmoSdlWindow *window = windowMap.value(event.window.windowID);
    // A record can outlive its window in the queue, so a missing window is normal and the event is
    // dropped.
    if (!window || !window->window())
        return;

    if (windowEvent)
        handleWindowEvent(window, event.window);
    else if (keyEvent)
        handleKey(window, record);
    else if (textEvent)
        handleText(window, record);
    else if (mouseEvent)
        handleMouse(window, record);
    else
        handleDrop(window, record);
}

} // namespace QCOSMOSDL_NAMESPACE
