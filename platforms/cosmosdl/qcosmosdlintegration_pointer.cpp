/*
 * Turns SDL's mouse, window and drop events into calls on the toolkit's window-system interface.
 * Mouse positions are mapped to global coordinates first, and the local position is found by
 * subtracting the window's origin. mouseButtons is kept up to date by motion and button events and
 * is reported with drops as well. A drop arrives in pieces that gather in dropUrls and dropText
 * until its completion, when the toolkit is asked whether it accepts them.
 */
#include "qcosmosdlintegration.h"
#include "qcosmosdlscreen.h"
#include "qcosmosdlwindow.h"

#include <QtCore/QMimeData>
#include <QtGui/QGuiApplication>
#include <QtGui/qpa/qplatformdrag.h>
#include <QtGui/qpa/qwindowsysteminterface.h>

#include <cmath>
#include <limits>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// SDL counts the middle button as 2 and the right as 3. A number outside 1 to 5 gives NoButton,
// which leaves the tracked set unchanged.
Qt::MouseButton buttonFor(int sdlButton)
{
    switch (sdlButton) {
    case 1:
        return Qt::LeftButton;
    case 2:
        return Qt::MiddleButton;
    case 3:
        return Qt::RightButton;
    case 4:
        return Qt::XButton1;
    case 5:
        return Qt::XButton2;
    default:
        return Qt::NoButton;
    }
}

// Bit i stands for SDL button i + 1, so a mask of 5 (bits 0 and 2) means left and right.
Qt::MouseButtons buttonsFor(quint32 mask)
{
    Qt::MouseButtons buttons;
    for (int i = 0; i < 5; ++i) {
        if (mask & (1u << i))
            buttons |= buttonFor(i + 1);
    }
    return buttons;
}

// Halves round away from zero, in single precision as the wheel arithmetic is. A value beyond
// int's range becomes its nearest end, and NaN nothing: converting either would be undefined.
int roundAway(float v)
{
    // Half is added in the direction of the sign and the fraction cut off later: 2.5 becomes 3.0
    // and then 3, -2.5 becomes -3, and 2.4 becomes 2.9 and then 2.
    const float r = v + std::copysign(0.5f, v);
    if (std::isnan(r))
        return 0;
    if (r <= float(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // As a float, int's maximum rounds up to 2147483648, which no longer fits an int, so the test
    // must include equality.
    if (r >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(std::trunc(r));
}

// The same rounding in double precision, for drop positions.
int roundClamped(double v)
{
    const double r = v + std::copysign(0.5, v);
    if (std::isnan(r))
        return 0;
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(std::trunc(r));
}

} // namespace

void QCosmoSdlIntegration::handleMouse(QCosmoSdlWindow *window, const QCosmoSdlEvent &record)
{
    const SDL_Event &event = record.event;
    const Qt::KeyboardModifiers modifiers = qcosmosdlModifiers(record.modState);
    const ulong timestamp = qcosmosdlTimestamp(event);
    QWindow *w = window->window();
    const QPointF origin = window->geometry().topLeft();

    if (event.type == SDL_EVENT_MOUSE_WHEEL) {
        const SDL_MouseWheelEvent &wheel = event.wheel;
        const bool flipped = wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
        // A flipped wheel reports both axes reversed; this turns them back, and the flag still
        // goes to the toolkit with the event.
        const float s = flipped ? -1.0f : 1.0f;
        // The toolkit counts 120 units to a wheel notch, and its horizontal axis runs opposite to
        // SDL's. So x = 1 gives -120 and y = 0.5 gives 60, while a flipped y = -1 gives 120.
        const float ax = (-wheel.x) * s * 120.0f;
        const float ay = wheel.y * s * 120.0f;
        const QPoint angleDelta(roundAway(ax), roundAway(ay));
        const QPointF global = window->mapToGlobal(wheel.mouse_x, wheel.mouse_y);
        QWindowSystemInterface::handleWheelEvent(w, timestamp, global - origin, global, QPoint(0, 0),
                                                 angleDelta, modifiers, Qt::NoScrollPhase,
                                                 Qt::MouseEventNotSynthesized, flipped);
        return;
    }

    QPointF global;
    Qt::MouseButton button = Qt::NoButton;
    QEvent::Type type = QEvent::MouseMove;
    if (event.type == SDL_EVENT_MOUSE_MOTION) {
        global = window->mapToGlobal(event.motion.x, event.motion.y);
        // Motion carries the full button state, so the set is replaced and recovers from a press
        // or release that never arrived here.
        mouseButtons = buttonsFor(event.motion.state);
    } else {
        global = window->mapToGlobal(event.button.x, event.button.y);
        button = buttonFor(event.button.button);
        // The set is changed before the event goes out: a press already includes its button, and a
        // release no longer does.
        if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
            mouseButtons |= button;
            type = QEvent::MouseButtonPress;
        } else {
            mouseButtons &= ~Qt::MouseButtons(button);
            type = QEvent::MouseButtonRelease;
        }
    }
    QWindowSystemInterface::handleMouseEvent(w, timestamp, global - origin, global, mouseButtons,
                                             button, type, modifiers, Qt::MouseEventNotSynthesized);
}

void QCosmoSdlIntegration::handleWindowEvent(QCosmoSdlWindow *window, const SDL_WindowEvent &event)
{
    QWindow *w = window->window();
    // The whole window in its own coordinates, for exposes that ask for a full repaint.
    const QRect full(QPoint(0, 0), window->geometry().size());
    qCDebug(lcCosmoSdl) << "window event" << Qt::hex << event.type << Qt::dec
                                  << event.data1 << event.data2 << w;

    switch (event.type) {
    case SDL_EVENT_WINDOW_SHOWN:
        window->updateFrameMargins();
        // The flag is set before the expose is reported, because the event records the window's
        // exposed state as it is queued.
        window->setExposed(true);
        QWindowSystemInterface::handleExposeEvent(w, QRegion(full));
        break;
    case SDL_EVENT_WINDOW_HIDDEN:
        window->setExposed(false);
        // An empty region tells the toolkit that nothing of the window is visible any more.
        QWindowSystemInterface::handleExposeEvent(w, QRegion());
        break;
    case SDL_EVENT_WINDOW_EXPOSED:
        window->setExposed(true);
        QWindowSystemInterface::handleExposeEvent(w, QRegion(full));
        break;
    case SDL_EVENT_WINDOW_MOVED:
        window->updatePosition(QPoint(event.data1, event.data2));
        break;
    case SDL_EVENT_WINDOW_RESIZED:
        window->updateSize(QSize(event.data1, event.data2));
        break;
    case SDL_EVENT_WINDOW_MINIMIZED:
        QWindowSystemInterface::handleWindowStateChanged(w, Qt::WindowMinimized);
        break;
    case SDL_EVENT_WINDOW_MAXIMIZED:
        QWindowSystemInterface::handleWindowStateChanged(w, Qt::WindowMaximized);
        break;
    case SDL_EVENT_WINDOW_RESTORED:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
        QWindowSystemInterface::handleWindowStateChanged(w, Qt::WindowNoState);
        break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
        QWindowSystemInterface::handleWindowStateChanged(w, Qt::WindowFullScreen);
        break;
    case SDL_EVENT_WINDOW_MOUSE_ENTER:
        QWindowSystemInterface::handleEnterEvent(w, QPointF(0, 0), QPointF(0, 0));
        break;
    case SDL_EVENT_WINDOW_MOUSE_LEAVE:
        QWindowSystemInterface::handleLeaveEvent(w);
        break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        // Popups are kept out of focus tracking, so opening one does not take the focus from the
        // window beneath.
        if (!window->isPopup())
            QWindowSystemInterface::handleFocusWindowChanged(w, Qt::ActiveWindowFocusReason);
        break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        // Focus may already have passed to another of the application's windows; clearing it then
        // would undo that change.
        if (!window->isPopup() && QGuiApplication::focusWindow() == w)
            QWindowSystemInterface::handleFocusWindowChanged(nullptr, Qt::ActiveWindowFocusReason);
        break;
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        QWindowSystemInterface::handleCloseEvent(w);
        break;
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
        // An unknown display id yields the first screen, so this is null only when there are no
        // screens at all.
        if (QCosmoSdlScreen *screen = screenFor(quint32(event.data1)))
            QWindowSystemInterface::handleWindowScreenChanged(w, screen->screen());
        break;
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
        window->updatePixelDensity();
        break;
    default:
        break;
    }
}

// Begin, file and text events only gather data, and the completion delivers it. Each piece is
// added to what came before, so several files end up in one drop.
void QCosmoSdlIntegration::handleDrop(QCosmoSdlWindow *window, const QCosmoSdlEvent &record)
{
    const SDL_DropEvent &drop = record.event.drop;
    switch (record.event.type) {
    case SDL_EVENT_DROP_BEGIN:
        // Clears whatever a drop that never completed may have left.
        dropUrls.clear();
        dropText.clear();
        return;
    case SDL_EVENT_DROP_FILE:
        dropUrls.append(QUrl::fromLocalFile(record.text));
        return;
    case SDL_EVENT_DROP_TEXT:
        dropText += record.text;
        return;
    case SDL_EVENT_DROP_COMPLETE:
        // SDL ends a drag that only passed over the window (accepted or refused) with a
        // completion of its own, just as it ends a drop, only with nothing before it; a drop
        // always brings its files or text first. So a bare completion is no drop.
        if (dropUrls.isEmpty() && dropText.isEmpty())
            return;
        break;
    default:
        return;
    }

    // Living on the stack is enough, since the toolkit handles the drag and the drop before these
    // calls return.
    QMimeData mimeData;
    if (!dropUrls.isEmpty())
        mimeData.setUrls(dropUrls);
    if (!dropText.isEmpty())
        mimeData.setText(dropText);
    // Goes through global coordinates and back, as mouse events do, so both agree on positions
    // within the window.
    const QPointF local = window->mapToGlobal(drop.x, drop.y) - QPointF(window->geometry().topLeft());
    const QPoint pos(roundClamped(local.x()), roundClamped(local.y()));
    const Qt::KeyboardModifiers modifiers = qcosmosdlModifiers(record.modState);
    QWindow *w = window->window();
    // The toolkit expects a drag over the window before a drop, and its answer decides whether the
    // drop follows.
    const QPlatformDragQtResponse response = QWindowSystemInterface::handleDrag(
            w, &mimeData, pos, Qt::CopyAction, mouseButtons, modifiers);
    // A refused drop ends with a drag that has no data, which the toolkit takes as the drag
    // leaving the window.
    if (response.isAccepted())
        QWindowSystemInterface::handleDrop(w, &mimeData, pos, Qt::CopyAction, mouseButtons, modifiers);
    else
        QWindowSystemInterface::handleDrag(w, nullptr, pos, Qt::DropActions(), mouseButtons, modifiers);
    dropUrls.clear();
    dropText.clear();
}

} // namespace QCOSMOSDL_NAMESPACE
