/*
 * Keeps the toolkit's screens in step with SDL's displays. updateScreens reads the displays on the
 * SDL thread into plain records, and updateScreensFrom compares them by id with the screens
 * already known. New displays are added, changed ones updated in place with a notice for each
 * property that differs, and vanished ones removed last. screenFor looks a screen up by display
 * id.
 */
#include "qcosmosdlintegration.h"
#include "qcosmosdlscreen.h"

#include <QtGui/QGuiApplication>
#include <QtGui/qpa/qwindowsysteminterface.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace QCOSMOSDL_NAMESPACE {

namespace {

// An exact comparison, in which NaN differs even from itself.
bool differs(float a, float b)
{
    return !(a == b);
}

} // namespace

void QCosmoSdlIntegration::updateScreens()
{
    SDL_DisplayID primary = 0;
    QList<QCosmoSdlDisplayInfo> displays;

    // The lambda fills locals by reference, so the call must have finished before they are used
    // below.
    uiThread.call([&] {
        primary = SDL_GetPrimaryDisplay();
        int count = 0;
        SDL_DisplayID *ids = SDL_GetDisplays(&count);
        for (int i = 0; i < count; ++i) {
            QCosmoSdlDisplayInfo info;
            info.id = ids[i];
            const char *name = SDL_GetDisplayName(info.id);
            if (name && *name)
                info.name = QString::fromUtf8(name);
            SDL_Rect rect;
            if (SDL_GetDisplayBounds(info.id, &rect))
                info.geometry = QRect(rect.x, rect.y, rect.w, rect.h);
            if (SDL_GetDisplayUsableBounds(info.id, &rect))
                info.availableGeometry = QRect(rect.x, rect.y, rect.w, rect.h);
            else
                info.availableGeometry = info.geometry;
            const float scale = SDL_GetDisplayContentScale(info.id);
            // A failed query returns 0, which would later become a DPI of 0, so it counts as
            // unscaled.
            info.scale = scale > 0.0f ? scale : 1.0f;
            const SDL_DisplayMode *mode = SDL_GetCurrentDisplayMode(info.id);
            info.refreshRate = mode && mode->refresh_rate > 0.0f ? mode->refresh_rate : 60.0f;
            displays.append(info);
        }
        // SDL allocates the list for the caller; the display name and mode read above stay SDL's
        // own.
        SDL_free(ids);
    });

    updateScreensFrom(primary, std::move(displays));
}

// The pass itself, apart from the SDL read-out so that any set of displays can drive it.
void QCosmoSdlIntegration::updateScreensFrom(quint32 primary, QList<QCosmoSdlDisplayInfo> displays)
{
    if (displays.isEmpty()) {
        QCosmoSdlDisplayInfo fallback;
        fallback.name = u"fallback"_s;
        fallback.geometry = fallback.availableGeometry = QRect(0, 0, 1024, 768);
        displays.append(fallback);
    }

    for (const QCosmoSdlDisplayInfo &info : std::as_const(displays))
        qCDebug(lcCosmoSdl) << "display" << info.id << info.name << info.geometry
                            << info.availableGeometry << "scale" << info.scale << "Hz"
                            << info.refreshRate;

    // Starts with all known screens; each one matched to a display is struck off, and those left
    // over have gone.
    QList<QCosmoSdlScreen *> candidates = screens;
    for (const QCosmoSdlDisplayInfo &info : std::as_const(displays)) {
        QCosmoSdlScreen *found = nullptr;
        for (QCosmoSdlScreen *screen : std::as_const(screens)) {
            if (screen->info.id == info.id) {
                found = screen;
                break;
            }
        }
        if (!found) {
            auto *screen = new QCosmoSdlScreen(info);
            screens.append(screen);
            // Additions happen before the removals below, so replacing the only display never
            // leaves the toolkit without a screen.
            QWindowSystemInterface::handleScreenAdded(screen, info.id == primary);
            continue;
        }
        candidates.removeOne(found);
        const QCosmoSdlDisplayInfo old = found->info;
        // The new record is stored before the notices go out, so a reader reacting to one sees
        // current values; the old copy serves the comparisons.
        found->info = info;
        if (old.geometry != info.geometry || old.availableGeometry != info.availableGeometry)
            QWindowSystemInterface::handleScreenGeometryChange(found->screen(), info.geometry,
                                                               info.availableGeometry);
        if (differs(old.scale, info.scale)) {
            // 96 DPI is the unscaled base, so a scale of 1.5 gives 144.
            const qreal dpi = double(info.scale) * 96.0;
            QWindowSystemInterface::handleScreenLogicalDotsPerInchChange(found->screen(), dpi, dpi);
        }
        if (differs(old.refreshRate, info.refreshRate))
            QWindowSystemInterface::handleScreenRefreshRateChange(found->screen(),
                                                                  double(info.refreshRate));
        // A new screen got its primary flag when it was added, so this concerns a known screen
        // that has become primary.
        if (info.id == primary && QGuiApplication::primaryScreen() != found->screen())
            QWindowSystemInterface::handlePrimaryScreenChanged(found);
    }
    for (QCosmoSdlScreen *screen : std::as_const(candidates)) {
        // Taken off the list first, because the toolkit deletes the screen in the next call.
        screens.removeOne(screen);
        QWindowSystemInterface::handleScreenRemoved(screen);
    }
}

QCosmoSdlScreen *QCosmoSdlIntegration::screenFor(quint32 displayId) const
{
    for (QCosmoSdlScreen *screen : screens) {
        if (screen->info.id == displayId)
            return screen;
    }
    // Falls back to the first screen, or null when the list is empty.
    return screens.value(0);
}

} // namespace QCOSMOSDL_NAMESPACE
