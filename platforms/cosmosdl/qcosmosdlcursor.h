#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QHash>
#include <qpa/qplatformcursor.h>

namespace QCOSMOSDL_NAMESPACE {

// SDL's cursor is global, so one object serves every screen and window. Its SDL cursors are
// made and destroyed on the SDL thread only.
class QCosmoSdlCursor : public QPlatformCursor
{
public:
    void changeCursor(QCursor *cursor, QWindow *window) override;
    QPoint pos() const override;
    void setPos(const QPoint &pos) override;

    // SDL thread, before SDL_Quit.
    void release();

    QHash<int, SDL_Cursor *> cursorCache;
    SDL_Cursor *colorCursor = nullptr;
};

} // namespace QCOSMOSDL_NAMESPACE
