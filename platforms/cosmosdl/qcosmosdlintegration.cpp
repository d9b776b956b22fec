/*
 * Builds the platform plugin object and hands the toolkit its windows, event dispatcher, theme and
 * services. qcosmosdlCreateIntegration loads SDL, constructs the integration and starts its SDL
 * thread, and returns null if the load or the start fails. Clipboard, drag, fonts and services are
 * made on first request and then kept, while windows and backing stores are new on each call. The
 * destructor stops the SDL thread before it takes anything else down.
 */
#include "qcosmosdlintegration.h"
#include "qcosmosdlbackingstore.h"
#include "qcosmosdlclipboard.h"
#include "qcosmosdleventdispatcher.h"
#include "qcosmosdlexposefilter.h"
#include "qcosmosdlfontdatabase.h"
#include "qcosmosdlscreen.h"
#include "qcosmosdlservices.h"
#include "qcosmosdltheme.h"
#include "qcosmosdlwindow.h"

#include <QtGui/private/qgenericunixeventdispatcher_p.h>
#include <QtGui/private/qgenericunixtheme_p.h>
#include <QtGui/private/qsimpledrag_p.h>
#include <QtGui/private/qunixeventdispatcher_qpa_p.h>
#include <QtGui/qpa/qwindowsysteminterface.h>

#include <cosmo.h>

using namespace Qt::StringLiterals;

namespace QCOSMOSDL_NAMESPACE {

Q_LOGGING_CATEGORY(lcCosmoSdl, "qt.qpa.cosmosdl", QtWarningMsg)

QCosmoSdlIntegration *QCosmoSdlIntegration::s_instance = nullptr;

QCosmoSdlIntegration::QCosmoSdlIntegration()
{
    s_instance = this;
    if (qEnvironmentVariableIsSet("COSMOSDL_DEBUG"))
        QLoggingCategory::setFilterRules(u"qt.qpa.cosmosdl.debug=true"_s);
}

QCosmoSdlIntegration::~QCosmoSdlIntegration()
{
    // The SDL thread still reaches the cursor through s_instance while it ends.
    uiThread.stop();
    // The toolkit deletes a screen as it removes it, so the list is merely cleared afterwards and
    // its pointers are not used again.
    for (QCosmoSdlScreen *screen : std::as_const(screens))
        QWindowSystemInterface::handleScreenRemoved(screen);
    screens.clear();
    s_instance = nullptr;
    servicesInstance.reset();
    dragInstance.reset();
    clipboardInstance.reset();
    fontDatabaseInstance.reset();
    exposeFilter.reset();
}

void QCosmoSdlIntegration::initialize()
{
    exposeFilter = std::make_unique<QCosmoSdlExposeFilter>();
    updateScreens();
}

// The constant is a bit mask indexed by capability value, with bits 1, 7, 10, 12 and 13 set. For a
// value of 7, 0x3482 shifts down to 0x69, whose low bit is 1, so the answer is true. The bound of
// 13 also keeps the shift below the mask's 32 bits.
bool QCosmoSdlIntegration::hasCapability(QPlatformIntegration::Capability cap) const
{
    // ThreadedPixmaps, MultipleWindows, NonFullScreenWindows, WindowManagement, WindowActivation
    if (unsigned(cap) <= 13 && ((0x3482u >> unsigned(cap)) & 1u))
        return true;
    return QPlatformIntegration::hasCapability(cap);
}

QPlatformWindow *QCosmoSdlIntegration::createPlatformWindow(QWindow *window) const
{
    return new QCosmoSdlWindow(window);
}

QPlatformBackingStore *QCosmoSdlIntegration::createPlatformBackingStore(QWindow *window) const
{
    return new QCosmoSdlBackingStore(window);
}

QAbstractEventDispatcher *QCosmoSdlIntegration::createEventDispatcher() const
{
    // The poll-based dispatcher on both hosts; the toolkit's generic choice would pick GLib's.
    // A Windows host cannot poll the toolkit's wake-up eventfd, so there it wakes through sockets.
    if (IsWindows())
        return new QCosmoSdlEventDispatcher();
    return new QUnixEventDispatcherQPA();
}

QPlatformFontDatabase *QCosmoSdlIntegration::fontDatabase() const
{
    // The getter is const, so the cached object is a mutable member. The integration keeps
    // ownership and the caller borrows the pointer.
    if (!fontDatabaseInstance)
        fontDatabaseInstance = std::make_unique<QCosmoSdlFontDatabase>();
    return fontDatabaseInstance.get();
}

QPlatformClipboard *QCosmoSdlIntegration::clipboard() const
{
    if (!clipboardInstance)
        clipboardInstance = std::make_unique<QCosmoSdlClipboard>();
    return clipboardInstance.get();
}

QPlatformDrag *QCosmoSdlIntegration::drag() const
{
    if (!dragInstance)
        dragInstance = std::make_unique<QSimpleDrag>();
    return dragInstance.get();
}

QPlatformServices *QCosmoSdlIntegration::services() const
{
    if (!servicesInstance)
        servicesInstance = std::make_unique<QCosmoSdlServices>();
    return servicesInstance.get();
}

QStringList QCosmoSdlIntegration::themeNames() const
{
    if (IsWindows())
        return { u"cosmosdl"_s };
    QStringList names = QGenericUnixTheme::themeNames();
    // Placed first so that the plugin's own theme is tried before the desktop's.
    names.prepend(u"cosmosdl"_s);
    return names;
}

QPlatformTheme *QCosmoSdlIntegration::createPlatformTheme(const QString &name) const
{
    if (name == "cosmosdl"_L1) {
        auto *created = new QCosmoSdlTheme;
        // Kept without ownership so that a later system theme event can refresh this same object.
        theme = created;
        created->refresh();
        return created;
    }
    if (IsWindows())
        return QPlatformIntegration::createPlatformTheme(name);
    return QGenericUnixTheme::createUnixTheme(name);
}

QPlatformIntegration *qcosmosdlCreateIntegration(QString *error)
{
    if (!qcosmosdlLoadLibrary(error))
        return nullptr;
    std::unique_ptr<QCosmoSdlIntegration> integration = std::make_unique<QCosmoSdlIntegration>();
    QString startError;
    // On failure the unique_ptr destroys the integration again, and its destructor resets
    // s_instance.
    if (!integration->uiThread.start(&startError)) {
        *error = u"SDL_Init failed: %1"_s.arg(startError);
        return nullptr;
    }
    return integration.release();
}

} // namespace QCOSMOSDL_NAMESPACE
