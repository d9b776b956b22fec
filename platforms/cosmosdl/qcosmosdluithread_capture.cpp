#include "qcosmosdlintegration.h"

namespace QCOSMOSDL_NAMESPACE {

namespace {

QString textOf(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QStringLiteral("");
}

} // namespace

// SDL thread: turns one SDL event into a record for the Qt thread.
void QCosmoSdlUiThread::dispatch(SDL_Event &event)
{
    QCosmoSdlIntegration *integration = QCosmoSdlIntegration::s_instance;
    if (!integration)
        return;

    QCosmoSdlEvent record;
    record.event = event;
    record.modState = SDL_GetModState();

    switch (event.type) {
    case SDL_EVENT_TEXT_EDITING:
    case SDL_EVENT_USER:
        return;
    case SDL_EVENT_WINDOW_EXPOSED:
        if (presentedWindows.contains(event.window.windowID)) {
            if (SDL_Window *window = SDL_GetWindowFromID(event.window.windowID)) {
                // The surface still holds the last presented frame: show it again.
                SDL_UpdateWindowSurface(window);
                return;
            }
        }
        break;
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        presentedWindows.remove(event.window.windowID);
        break;
    case SDL_EVENT_KEY_DOWN: {
        // SDL queues a key's text right behind its key-down, but a wake-up that call() pushes
        // from the Qt thread can land between the two. A wake-up carries nothing: its work is
        // queued in SDL already and runs at SDL's next pump (and stop() sets its flag before it
        // pushes). So wake-ups at the head are dropped here, and the text still joins its key.
        SDL_Event next;
        while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, 0, 0xFFFF) == 1 && next.type == SDL_EVENT_USER
               && SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_EVENT_USER, SDL_EVENT_USER) == 1) {
        }
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, 0, 0xFFFF) == 1
            && next.type == SDL_EVENT_TEXT_INPUT && next.text.windowID == event.key.windowID
            && SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_EVENT_TEXT_INPUT, SDL_EVENT_TEXT_INPUT) == 1)
            record.text = textOf(next.text.text);
        break;
    }
    case SDL_EVENT_TEXT_INPUT:
        record.text = textOf(event.text.text);
        break;
    case SDL_EVENT_DROP_FILE:
    case SDL_EVENT_DROP_TEXT:
        record.text = textOf(event.drop.data);
        break;
    default:
        break;
    }
    integration->enqueue(std::move(record));
}

} // namespace QCOSMOSDL_NAMESPACE
