#include "qcosmosdlintegration.h"
#include "qcosmosdlsurface.h"
#include "qcosmosdlwindow.h"

#include <QtGui/QIcon>
#include <QtGui/QWindow>
#include <QtGui/qpa/qwindowsysteminterface.h>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// SDL holds on to a window's icon and its alternate images after SDL_SetWindowIcon returns and
// reads them again later, so they get pixels of their own rather than the images' borrowed ones.
SDL_Surface *ownedSurface(QImage &image)
{
    SDL_Surface *borrowed = borrowSurface(image);
    if (!borrowed)
        return nullptr;
    SDL_Surface *owned = SDL_ConvertSurface(borrowed, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(borrowed);
    return owned;
}

} // namespace

void QCosmoSdlWindow::setGeometry(const QRect &rect)
{
    QPlatformWindow::setGeometry(rect);
    const QRect fitted = fittedToWindowSystem(rect);
    const QPoint pos = toSdlPosition(fitted.topLeft());
    withSdlWindow([&](SDL_Window *w) {
        SDL_SetWindowPosition(w, pos.x(), pos.y());
        SDL_SetWindowSize(w, fitted.width(), fitted.height());
    });
    if (fitted != rect) {
        // SDL reports changes only, none when the window has the fitted size already. Reported
        // while the asked geometry is stored, which the toolkit compares it with.
        QWindowSystemInterface::handleGeometryChange(window(), fitted);
        QPlatformWindow::setGeometry(fitted);
    }
}

void QCosmoSdlWindow::setVisible(bool visible)
{
    const Qt::WindowStates states = window()->windowStates();
    qCDebug(lcCosmoSdl) << "setVisible" << window() << visible << states << geometry();
    withSdlWindow([&](SDL_Window *w) {
        if (visible) {
            if (states & Qt::WindowFullScreen)
                SDL_SetWindowFullscreen(w, true);
            else if (states & Qt::WindowMaximized)
                SDL_MaximizeWindow(w);
            SDL_ShowWindow(w);
            // SDL keeps the modality of a hidden window to itself, and the window manager drops
            // it on hiding: it hears of it only from a window that is shown.
            if (SDL_GetWindowFlags(w) & SDL_WINDOW_MODAL)
                SDL_SetWindowModal(w, true);
            if (states & Qt::WindowMinimized)
                SDL_MinimizeWindow(w);
        } else {
            SDL_HideWindow(w);
        }
    });
    exposedNow = visible;
    if (visible)
        QWindowSystemInterface::handleExposeEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window(), QRegion(QRect(QPoint(0, 0), geometry().size())));
    else
        QWindowSystemInterface::handleExposeEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window(), QRegion());
}

bool QCosmoSdlWindow::isExposed() const
{
    return exposedNow && window()->isVisible();
}

void QCosmoSdlWindow::setWindowState(Qt::WindowStates states)
{
    if (!window()->isVisible())
        return;
    withSdlWindow([&](SDL_Window *w) {
        if (states & Qt::WindowMinimized) {
            SDL_MinimizeWindow(w);
        } else if (states & Qt::WindowFullScreen) {
            SDL_SetWindowFullscreen(w, true);
        } else {
            SDL_SetWindowFullscreen(w, false);
            if (states & Qt::WindowMaximized)
                SDL_MaximizeWindow(w);
            else
                SDL_RestoreWindow(w);
        }
    });
}

void QCosmoSdlWindow::setWindowTitle(const QString &title)
{
    const QByteArray text = title.toUtf8();
    withSdlWindow([&](SDL_Window *w) { SDL_SetWindowTitle(w, text.constData()); });
}

void QCosmoSdlWindow::setWindowIcon(const QIcon &icon)
{
    static const int sizes[] = { 32, 16, 24, 48, 64, 128, 256 };
    QList<QImage> images;
    for (int s : sizes) {
        const QPixmap pm = icon.pixmap(QSize(s, s));
        // Sizes the icon cannot give exactly are skipped rather than scaled.
        if (!pm.isNull() && pm.width() == s)
            images.append(pm.toImage().convertToFormat(QImage::Format_ARGB32));
    }
    withSdlWindow([&](SDL_Window *w) {
        if (images.isEmpty()) {
            SDL_SetWindowIcon(w, nullptr);
            return;
        }
        SDL_Surface *main = ownedSurface(images[0]);
        for (qsizetype i = 1; i < images.size(); ++i) {
            if (SDL_Surface *alt = ownedSurface(images[i])) {
                SDL_AddSurfaceAlternateImage(main, alt);
                SDL_DestroySurface(alt);
            }
        }
        SDL_SetWindowIcon(w, main);
        SDL_DestroySurface(main);
    });
}

void QCosmoSdlWindow::raise()
{
    if (isPopup())
        return;
    withSdlWindow([](SDL_Window *w) { SDL_RaiseWindow(w); });
}

void QCosmoSdlWindow::requestActivateWindow()
{
    raise();
}

void QCosmoSdlWindow::propagateSizeHints()
{
    QSize min = windowMinimumSize();
    QSize max = windowMaximumSize();
    const bool fixed = min == max;
    // The toolkit leaves an unset side at QWINDOWSIZE_MAX, beyond what X holds: each side is
    // bounded, and only a maximum unset on both sides is none, SDL's (0, 0), as with xcb. SDL
    // enlarges the window to its minimum, which therefore stays within what X holds too.
    if (max == QSize(QWINDOWSIZE_MAX, QWINDOWSIZE_MAX))
        max = QSize(0, 0);
    max = max.boundedTo(QSize(windowSystemLimit, windowSystemLimit));
    min = min.boundedTo(QSize(windowSystemLimit, windowSystemLimit));
    bool resizable = false;
    if (!fixed && !isPopup())
        resizable = !(window()->flags() & Qt::FramelessWindowHint);
    withSdlWindow([&](SDL_Window *w) {
        // SDL refuses a minimum above the current maximum (and the reverse), so clear the
        // maximum first: every order of old and new limits then succeeds.
        SDL_SetWindowMaximumSize(w, 0, 0);
        SDL_SetWindowMinimumSize(w, min.width(), min.height());
        SDL_SetWindowMaximumSize(w, max.width(), max.height());
        if (!isPopup())
            SDL_SetWindowResizable(w, resizable);
    });
}

void QCosmoSdlWindow::setOpacity(qreal level)
{
    withSdlWindow([&](SDL_Window *w) { SDL_SetWindowOpacity(w, float(level)); });
}

QPointF QCosmoSdlWindow::mapToGlobal(float x, float y) const
{
    const QRect g = geometry();
    return QPointF(double(g.left()) + double(x), double(g.top()) + double(y));
}

void QCosmoSdlWindow::updateFrameMargins()
{
    int top = 0, left = 0, bottom = 0, right = 0;
    withSdlWindow([&](SDL_Window *w) { SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right); });
    margins = QMargins(left, top, right, bottom);
}

void QCosmoSdlWindow::updatePixelDensity()
{
    float density = 1.0f;
    withSdlWindow([&](SDL_Window *w) { density = SDL_GetWindowPixelDensity(w); });
    if (!(density > 0.0f))
        return;
    if (!(double(density) == pixelRatio)) {
        pixelRatio = double(density);
        QWindowSystemInterface::handleWindowDevicePixelRatioChanged(window());
    }
}

void QCosmoSdlWindow::updatePosition(const QPoint &p)
{
    QPoint global = p;
    if (popupParentId != 0) {
        if (QCosmoSdlWindow *parent = popupParent())
            global += parent->geometry().topLeft();
    }
    QRect r = geometry();
    r.moveTopLeft(global);
    if (r != geometry()) {
        QPlatformWindow::setGeometry(r);
        QWindowSystemInterface::handleGeometryChange(window(), r);
    }
}

void QCosmoSdlWindow::updateSize(const QSize &s)
{
    const QRect r(geometry().topLeft(), s);
    if (r == geometry())
        return;
    QPlatformWindow::setGeometry(r);
    QWindowSystemInterface::handleGeometryChange(window(), r);
    QWindowSystemInterface::handleExposeEvent(window(), QRegion(QRect(QPoint(0, 0), s)));
}

} // namespace QCOSMOSDL_NAMESPACE
