#pragma once

#include "qcosmosdlsdl.h"

#include <qpa/qplatformtheme.h>

namespace QCOSMOSDL_NAMESPACE {

class QCosmoSdlTheme : public QPlatformTheme
{
public:
    Qt::ColorScheme colorScheme() const override { return currentScheme; }
    QVariant themeHint(ThemeHint hint) const override;

    // Reads the system scheme from SDL; true when it changed.
    bool refresh();

    Qt::ColorScheme currentScheme = Qt::ColorScheme::Unknown;
};

} // namespace QCOSMOSDL_NAMESPACE
