#include "qcosmosdlbackingstore.h"
#include "qcosmosdlintegration.h"
#include "qcosmosdlsurface.h"
#include "qcosmosdlwindow.h"

#include <QtCore/QVarLengthArray>
#include <QtGui/QWindow>

namespace QCOSMOSDL_NAMESPACE {

void QCosmoSdlBackingStore::resize(const QSize &size, const QRegion &)
{
    if (image.size() == size)
        return;
    image = QImage(size, QImage::Format_RGB32);
}

// The region's rectangles go straight from the backing image into the window surface: the
// surface SDL blits from only borrows the image's pixels. The caller waits until the frame is
// presented, so nothing paints into the image while SDL reads it.
void QCosmoSdlBackingStore::flush(QWindow *window, const QRegion &region, const QPoint &offset)
{
    auto *platformWindow = static_cast<QCosmoSdlWindow *>(window->handle());
    if (!platformWindow || platformWindow->sdlWindowId == 0 || image.isNull())
        return;
    const quint32 id = platformWindow->sdlWindowId;
    QCosmoSdlUiThread &uiThread = QCosmoSdlIntegration::s_instance->uiThread;
    uiThread.call([&] {
        SDL_Window *sdlWindow = SDL_GetWindowFromID(id);
        if (!sdlWindow)
            return;
        SDL_Surface *target = SDL_GetWindowSurface(sdlWindow);
        if (!target)
            return;
        SDL_Surface *source = borrowSurface(image);
        // The toolkit may still paint for a larger size than SDL has just given the window, and
        // SDL's X11 update puts a rectangle that starts past the window's far edge, which the
        // server refuses with an X error: only what lies on the surface is updated.
        const QRect surfaceRect(0, 0, target->w, target->h);
        QVarLengthArray<SDL_Rect, 16> updates;
        for (const QRect &r : region) {
            const SDL_Rect from{ r.x() + offset.x(), r.y() + offset.y(), r.width(), r.height() };
            const SDL_Rect to{ r.x(), r.y(), r.width(), r.height() };
            SDL_BlitSurface(source, &from, target, &to);
            const QRect shown = r & surfaceRect;
            if (!shown.isEmpty())
                updates.append({ shown.x(), shown.y(), shown.width(), shown.height() });
        }
        SDL_DestroySurface(source);
        SDL_UpdateWindowSurfaceRects(sdlWindow, updates.isEmpty() ? nullptr : updates.data(),
                                     int(updates.size()));
        uiThread.presentedWindows.insert(id);
    });
}

} // namespace QCOSMOSDL_NAMESPACE
