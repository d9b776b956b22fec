/*
 * Creates and destroys the SDL window behind a toolkit window and holds the helpers that the other
 * window operations rest on. The constructor first gathers what it needs from the toolkit window,
 * then creates the SDL window hidden in one hand-over to the SDL thread, which writes the id and
 * native handle back into the members. Only after that succeeds does the window enter the
 * integration's map and receive its size hints, icon and opacity. From then on SDL is reached by
 * id through withSdlWindow().
 */
#include "qcosmosdlwindow.h"
#include "qcosmosdlintegration.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <string>

namespace QCOSMOSDL_NAMESPACE {

QCosmoSdlWindow::QCosmoSdlWindow(QWindow *window) : QPlatformWindow(window)
{
    QCosmoSdlIntegration *integration = QCosmoSdlIntegration::s_instance;
    const Qt::WindowType type = window->type();
    const Qt::WindowFlags flags = window->flags();
    const QRect rect = fittedToWindowSystem(
            QPlatformWindow::initialGeometry(window, windowGeometry(), 400, 300, nullptr));
    QPlatformWindow::setGeometry(rect);

    const bool popup = isPopup();
    if (popup) {
        // Has to be settled before toSdlPosition() is called below, which returns its argument
        // unchanged while popupParentId is 0.
        if (QCosmoSdlWindow *parent = popupParent())
            popupParentId = parent->sdlWindowId;
    }
    quint32 transientId = 0;
    if (QWindow *transient = window->transientParent()) {
        if (auto *handle = static_cast<QCosmoSdlWindow *>(transient->handle()))
            transientId = handle->sdlWindowId;
    }
    const bool modal = window->modality() != Qt::NonModal;
    const bool fixed = windowMinimumSize() == windowMaximumSize();
    const bool borderless = popup || type == Qt::SplashScreen || (flags & Qt::FramelessWindowHint);
    const QByteArray title = window->title().toUtf8();
    const QPoint position = toSdlPosition(rect.topLeft());

    // Tells a hand-over that never ran from a creation that failed inside it, since both leave
    // sdlWindowId at 0.
    bool ran = false;
    QByteArray sdlError;
    integration->uiThread.call([&] {
        ran = true;
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title.constData());
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, position.x());
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, position.y());
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, rect.width());
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, rect.height());
        // The window appears only with setVisible(), once parent, modality, size hints and icon
        // are in place.
        SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_HIDDEN_BOOLEAN, true);
        SDL_Window *parent = popupParentId ? SDL_GetWindowFromID(popupParentId) : nullptr;
        // A popup without a usable parent takes the other branch and becomes a borderless utility
        // window that stays on top and takes no focus.
        if (popup && parent) {
            SDL_SetPointerProperty(props, SDL_PROP_WINDOW_CREATE_PARENT_POINTER, parent);
            if (type == Qt::ToolTip)
                SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_TOOLTIP_BOOLEAN, true);
            else
                SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_MENU_BOOLEAN, true);
            // The toolkit has already chosen the popup's place, so SDL must not shift it to fit
            // the display.
            SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_CONSTRAIN_POPUP_BOOLEAN, false);
            SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_FOCUSABLE_BOOLEAN, false);
        } else {
            SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN, borderless);
            SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN,
                                   !fixed && !borderless);
            SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_ALWAYS_ON_TOP_BOOLEAN,
                                   popup || (flags & Qt::WindowStaysOnTopHint));
            SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_UTILITY_BOOLEAN,
                                   popup || type == Qt::Tool);
            if (popup)
                SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_FOCUSABLE_BOOLEAN, false);
        }
        SDL_Window *sdlWindow = SDL_CreateWindowWithProperties(props);
        SDL_DestroyProperties(props);
        if (!sdlWindow) {
            sdlError = QByteArray(SDL_GetError());
            return;
        }
        // A non-zero id marks success; the check after the hand-over, the destructor and
        // withSdlWindow() all test it.
        sdlWindowId = SDL_GetWindowID(sdlWindow);
        if (!popup) {
            if (transientId) {
                if (SDL_Window *transientWindow = SDL_GetWindowFromID(transientId)) {
                    // SDL makes a window modal only towards a parent, so the parent is set first.
                    SDL_SetWindowParent(sdlWindow, transientWindow);
                    if (modal)
                        SDL_SetWindowModal(sdlWindow, true);
                }
            }
            // SDL 3 sends text events only for windows on which text input was started.
            SDL_StartTextInput(sdlWindow);
        }
        const SDL_PropertiesID windowProps = SDL_GetWindowProperties(sdlWindow);
        // winId() reports this value: the HWND if there is one, else the X11 window number, else
        // the SDL id.
        if (void *hwnd = SDL_GetPointerProperty(windowProps, SDL_PROP_WINDOW_WIN32_HWND_POINTER, nullptr))
            nativeHandle = quint64(quintptr(hwnd));
        else if (Sint64 x11 = SDL_GetNumberProperty(windowProps, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0))
            nativeHandle = quint64(x11);
        else
            nativeHandle = sdlWindowId;
#if !defined(QCOSMOSDL_WINDOWS_HOST)
        qcosmosdlX11RememberWindow(nativeHandle);
#endif
        pixelRatio = double(SDL_GetWindowPixelDensity(sdlWindow));
    });

    if (sdlWindowId == 0) {
        // When SDL refused the hand-over, this thread's SDL error holds the reason; a hand-over
        // refused before SDL was asked left that error as it was, empty or from long ago.
        QByteArray reason = sdlError;
        if (!ran) {
            reason = integration->uiThread.isRunning() ? QByteArray(SDL_GetError())
                                                       : QByteArray("the SDL thread is not running");
        }
        qWarning("cosmosdl: cannot create window: %s", reason.constData());
        return;
    }

    qCDebug(lcCosmoSdl) << "created" << window << Qt::WindowFlags(type) << rect << "SDL id"
                        << sdlWindowId << "popup parent" << popupParentId << "transient parent"
                        << transientId;
    // The calls below go through withSdlWindow(), which does nothing while the id is 0, so they
    // have to follow a successful creation.
    integration->windowMap.insert(sdlWindowId, this);
    propagateSizeHints();
    if (!window->icon().isNull())
        setWindowIcon(window->icon());
    if (window->opacity() < 1.0)
        setOpacity(window->opacity());
}

QCosmoSdlWindow::~QCosmoSdlWindow()
{
    if (sdlWindowId == 0)
        return;
    QCosmoSdlIntegration *integration = QCosmoSdlIntegration::s_instance;
    // Leaves the map first, so that a lookup by id no longer finds an object that is being
    // destroyed.
    integration->windowMap.remove(sdlWindowId);
    const quint32 id = sdlWindowId;
    integration->uiThread.call([&] {
        // This set belongs to the SDL thread, so the entry is removed inside the hand-over.
        integration->uiThread.presentedWindows.remove(id);
        if (SDL_Window *sdlWindow = SDL_GetWindowFromID(id))
            SDL_DestroyWindow(sdlWindow);
    });
}

// Blocks until fn has run, so fn may capture the caller's locals by reference. It is skipped
// silently when the id is 0 or SDL no longer knows it, so callers that fetch a value set a default
// first, as updatePixelDensity() does with 1.0f.
void QCosmoSdlWindow::withSdlWindow(const std::function<void(SDL_Window *)> &fn) const
{
    if (sdlWindowId == 0)
        return;
    const quint32 id = sdlWindowId;
    QCosmoSdlIntegration::s_instance->uiThread.call([&] {
        if (SDL_Window *sdlWindow = SDL_GetWindowFromID(id))
            fn(sdlWindow);
    });
}

bool QCosmoSdlWindow::isPopup() const
{
    // Clearing bit 0x4 turns Qt::ToolTip (0xd) into Qt::Popup (0x9), so one test covers both;
    // Qt::Tool (0xb) and Qt::SplashScreen (0xf) do not match.
    return (window()->type() & ~0x4) == Qt::Popup;
}

QCosmoSdlWindow *QCosmoSdlWindow::popupParent() const
{
    // Once a parent is recorded the map alone decides, and the result is null after that parent
    // has gone.
    if (popupParentId != 0)
        return QCosmoSdlIntegration::s_instance->windowMap.value(popupParentId);
    QWindow *candidate = window()->transientParent();
    if (!candidate)
        candidate = QGuiApplication::focusWindow();
    if (!candidate)
        return nullptr;
    // Climbs past popups, so a submenu is attached to the window beneath the first menu rather
    // than to that menu.
    while (candidate->handle() && (candidate->type() & ~0x4) == Qt::Popup
           && candidate->transientParent())
        candidate = candidate->transientParent();
    if (candidate == window())
        return nullptr;
    return static_cast<QCosmoSdlWindow *>(candidate->handle());
}

QRect QCosmoSdlWindow::fittedToWindowSystem(const QRect &rect)
{
    // A width of 40000 becomes 32767, a width of 0 becomes 1, and an x of -50000 becomes -32767.
    constexpr int limit = windowSystemLimit;
    return QRect(qBound(-limit, rect.x(), limit), qBound(-limit, rect.y(), limit),
                 qBound(1, rect.width(), limit), qBound(1, rect.height(), limit));
}

QPoint QCosmoSdlWindow::toSdlPosition(const QPoint &p) const
{
    if (popupParentId == 0)
        return p;
    // SDL places a popup relative to its parent: (150, 120) with the parent at (100, 100) becomes
    // (50, 20). updatePosition() adds the offset back.
    QCosmoSdlWindow *parent = popupParent();
    return parent ? p - parent->geometry().topLeft() : p;
}

} // namespace QCOSMOSDL_NAMESPACE
