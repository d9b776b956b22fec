/*
 * Supplies a Windows-host factory that fails with an error text and null.
 */
#include <QtCore/QString>

class QPlatformIntegration;

namespace QCosmoSdlWin {

QPlatformIntegration *qcosmosdlCreateIntegration(QString *error)
{
    *error = QStringLiteral("this executable carries no Windows-host build");
    return nullptr;
}

} // namespace QCosmoSdlWin
