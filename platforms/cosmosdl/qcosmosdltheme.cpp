/*
 * Tracks the system's light or dark scheme and supplies a few theme hints. refresh() fetches SDL's
 * value on the SDL thread and stores it on the calling thread, where colorScheme() reads it.
 */
#include "qcosmosdltheme.h"
#include "qcosmosdlintegration.h"

#include <QtCore/QVariant>

#include <cosmo.h>

using namespace Qt::StringLiterals;

namespace QCOSMOSDL_NAMESPACE {

bool QCosmoSdlTheme::refresh()
{
    // Stays unknown if the hand-over fails, which counts as a change when a scheme was known
    // before.
    int system = SDL_SYSTEM_THEME_UNKNOWN;
    QCosmoSdlIntegration::s_instance->uiThread.call([&] { system = int(SDL_GetSystemTheme()); });
    Qt::ColorScheme scheme = Qt::ColorScheme::Unknown;
    if (system == SDL_SYSTEM_THEME_DARK)
        scheme = Qt::ColorScheme::Dark;
    else if (system == SDL_SYSTEM_THEME_LIGHT)
        scheme = Qt::ColorScheme::Light;
    if (scheme == currentScheme)
        return false;
    currentScheme = scheme;
    return true;
}

QVariant QCosmoSdlTheme::themeHint(ThemeHint hint) const
{
    switch (hint) {
    case StyleNames:
        return QVariant(QStringList{ u"Fusion"_s, u"Windows"_s });
    case DialogButtonBoxLayout:
    case KeyboardScheme:
        if (IsWindows())
            return QVariant(int(0));
        break;
    default:
        break;
    }
    return QPlatformTheme::themeHint(hint);
}

} // namespace QCOSMOSDL_NAMESPACE
