/*
 * Answers the platform key "cosmosdl" and creates the integration behind it. Two factories with
 * the same signature sit in separate namespaces, one per host system, and the host found at run
 * time decides which one is called.
 */
#include <QtCore/QString>
#include <qpa/qplatformintegrationplugin.h>

#include <cosmo.h>

namespace QCosmoSdlX11 {
QPlatformIntegration *qcosmosdlCreateIntegration(QString *error);
}
namespace QCosmoSdlWin {
QPlatformIntegration *qcosmosdlCreateIntegration(QString *error);
}

using namespace Qt::StringLiterals;

class QCosmoSdlIntegrationPlugin : public QPlatformIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "cosmosdl.json")
public:
    using QPlatformIntegrationPlugin::create;
    QPlatformIntegration *create(const QString &key, const QStringList &paramList) override;
};

QPlatformIntegration *QCosmoSdlIntegrationPlugin::create(const QString &key, const QStringList &)
{
    // Null for any other key; case is ignored, so "CosmoSDL" matches too.
    if (key.compare("cosmosdl"_L1, Qt::CaseInsensitive) != 0)
        return nullptr;
    QString error;
    QPlatformIntegration *integration = IsWindows()
            ? QCosmoSdlWin::qcosmosdlCreateIntegration(&error)
            : QCosmoSdlX11::qcosmosdlCreateIntegration(&error);
    // The caller only sees the null pointer; the factory's reason goes to the log.
    if (!integration)
        qWarning("cosmosdl: %s", error.toLocal8Bit().constData());
    return integration;
}

#include "qcosmosdlintegrationplugin.moc"
