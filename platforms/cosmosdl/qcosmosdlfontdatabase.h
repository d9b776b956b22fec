/*
 * A FreeType font database that also remembers the family names it loaded from a Windows host's
 * font folder.
 */
#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/private/qfreetypefontdatabase_p.h>

namespace QCOSMOSDL_NAMESPACE {

class QCosmoSdlFontDatabase : public QFreeTypeFontDatabase
{
public:
    void populateFontDatabase() override;
    QFont defaultFont() const override;

    QSet<QString> windowsFamilies;
};

} // namespace QCOSMOSDL_NAMESPACE
