#pragma once

#include "qcosmosdlsdl.h"

#include <QtCore/QString>
#include <QtCore/qnamespace.h>

namespace QCOSMOSDL_NAMESPACE {

// One SDL event as captured on the SDL thread. Pointers inside `event` belong to SDL and are
// dead by the time the Qt thread reads the record: the text they carried is in `text`.
struct QCosmoSdlEvent
{
    SDL_Event event;
    QString text;
    SDL_Keymod modState = 0;
};

// SDL's nanosecond event time as the toolkit's milliseconds.
inline ulong qcosmosdlTimestamp(const SDL_Event &event)
{
    return ulong(event.common.timestamp / 1000000u);
}

inline Qt::KeyboardModifiers qcosmosdlModifiers(quint16 mod)
{
    Qt::KeyboardModifiers result;
    if (mod & SDL_KMOD_SHIFT)
        result |= Qt::ShiftModifier;
    if (mod & SDL_KMOD_CTRL)
        result |= Qt::ControlModifier;
    if (mod & SDL_KMOD_ALT)
        result |= Qt::AltModifier;
    if (mod & SDL_KMOD_GUI)
        result |= Qt::MetaModifier;
    if (mod & SDL_KMOD_MODE)
        result |= Qt::GroupSwitchModifier;
    return result;
}

} // namespace QCOSMOSDL_NAMESPACE
