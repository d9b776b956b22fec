#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QMargins>
#include <qpa/qplatformwindow.h>

#include <functional>

namespace QCOSMOSDL_NAMESPACE {

// The SDL window is known by its id only: every SDL step looks it up again on the SDL thread,
// so a window that SDL no longer knows is skipped instead of being touched.
class QCosmoSdlWindow : public QPlatformWindow
{
public:
    explicit QCosmoSdlWindow(QWindow *window);
    ~QCosmoSdlWindow() override;

    void setGeometry(const QRect &rect) override;
    QMargins frameMargins() const override { return margins; }
    void setVisible(bool visible) override;
    bool isExposed() const override;
    void setWindowState(Qt::WindowStates states) override;
    WId winId() const override { return WId(nativeHandle); }
    void setWindowTitle(const QString &title) override;
    void setWindowIcon(const QIcon &icon) override;
    void raise() override;
    void lower() override { }
    void propagateSizeHints() override;
    void setOpacity(qreal level) override;
    void requestActivateWindow() override;
    qreal devicePixelRatio() const override { return pixelRatio; }
    bool setKeyboardGrabEnabled(bool grab) override { return grab; }
    bool setMouseGrabEnabled(bool grab) override { return grab; }

    using QPlatformWindow::mapToGlobal;
    QPointF mapToGlobal(float x, float y) const;
    void updateFrameMargins();
    void updatePixelDensity();
    void updatePosition(const QPoint &p);
    void updateSize(const QSize &s);
    void setExposed(bool exposed) { exposedNow = exposed; }

    void withSdlWindow(const std::function<void(SDL_Window *)> &fn) const;
    bool isPopup() const;
    QCosmoSdlWindow *popupParent() const;
    QPoint toSdlPosition(const QPoint &p) const;

    // X carries a window's position and size in 16 bits and Xlib cuts larger values off, so a
    // window asked wider wraps round (the toolkit allows up to 16777215); what reaches SDL stays
    // within this, as the toolkit's xcb back end keeps it.
    static constexpr int windowSystemLimit = 32767;
    static QRect fittedToWindowSystem(const QRect &rect);

    quint32 sdlWindowId = 0;
    quint32 popupParentId = 0;
    quint64 nativeHandle = 0;
    QMargins margins;
    double pixelRatio = 1.0;
    // Whether the window manager shows the window; the toolkit's default follows visibility
    // alone and would miss a window hidden from outside.
    bool exposedNow = false;
};

} // namespace QCOSMOSDL_NAMESPACE
