// Start-up settings, applied during static initialisation so that the toolkit sees them when
// main constructs the application object.
#include <cosmo.h>

#include <QtCore/qplugin.h>

#include <stdlib.h>

extern const QStaticPlugin qt_static_plugin_QCosmoSdlIntegrationPlugin();

namespace {

void dravoniStartup()
{
    // The toolkit's VNC back end is a shared module in this toolkit build; it is loaded from
    // the plugin folder by its key, so only the back end linked in is registered here.
    qRegisterStaticPluginFunction(qt_static_plugin_QCosmoSdlIntegrationPlugin());

    if (!getenv("QT_QPA_FONTDIR"))
        setenv("QT_QPA_FONTDIR", "/zip/fonts", 1);

    if (getenv("QT_QPA_PLATFORM"))
        return;
    if (IsWindows())
        setenv("QT_QPA_PLATFORM", "cosmosdl", 1);
    // X clients take an empty DISPLAY for no display at all.
    else if (const char *display = getenv("DISPLAY"); display && *display)
        setenv("QT_QPA_PLATFORM", "cosmosdl", 1);
    else
        setenv("QT_QPA_PLATFORM", "vnc", 1);
}

struct DravoniStartup
{
    DravoniStartup() { dravoniStartup(); }
} dravoni_startup;

} // namespace
