/*
 * Describes a display to the toolkit as a record of plain values and a screen class that serves
 * most queries straight from its own copy. Nothing is cached beyond that record, so a change to it
 * shows at the next query.
 */
#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <qpa/qplatformscreen.h>

namespace QCOSMOSDL_NAMESPACE {

struct QCosmoSdlDisplayInfo
{
    quint32 id = 0;
    QString name;
    QRect geometry;
    QRect availableGeometry;
    float scale = 1.0f;
    float refreshRate = 60.0f;
};

class QCosmoSdlScreen : public QPlatformScreen
{
public:
    explicit QCosmoSdlScreen(const QCosmoSdlDisplayInfo &info) : info(info) { }

    QPixmap grabWindow(WId window, int x, int y, int width, int height) const override;
    QRect geometry() const override { return info.geometry; }
    QRect availableGeometry() const override { return info.availableGeometry; }
    int depth() const override { return 32; }
    QImage::Format format() const override { return QImage::Format_RGB32; }
    QSizeF physicalSize() const override;
    QDpi logicalDpi() const override;
    // The toolkit compares logicalDpi() with this base: a display scale of 1.5 gives 144 / 96 =
    // 1.5.
    QDpi logicalBaseDpi() const override { return QDpi(96.0, 96.0); }
    qreal refreshRate() const override { return qreal(info.refreshRate); }
    QList<QPlatformScreen *> virtualSiblings() const override;
    QString name() const override { return info.name; }
    QPlatformCursor *cursor() const override;

    QCosmoSdlDisplayInfo info;
};

} // namespace QCOSMOSDL_NAMESPACE
