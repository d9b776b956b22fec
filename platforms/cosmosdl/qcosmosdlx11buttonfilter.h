// The X11 hosts' filter of XInput 2 button events, shared by the X11-host build's event hook and
// the stand-in SDL3.dll: it needs Xlib and XInput 2 only, not the toolkit.
#pragma once

#include <unordered_map>

struct _XDisplay;
union _XEvent;

#ifndef QCOSMOSDL_NAMESPACE
#  error "QCOSMOSDL_NAMESPACE must name the namespace of the library that takes this filter"
#endif

namespace QCOSMOSDL_NAMESPACE {

// SDL thread, before SDL reads the event. A filter is made anew for each start of SDL: what it
// knows of the server may have changed while SDL was not running.
class QCosmoSdlX11ButtonFilter
{
public:
    // False drops the event.
    bool keep(_XEvent *event);

private:
    bool isAttachedMouse(_XDisplay *display, int deviceId);

    // Whether a device is a mouse attached to the master pointer, by device id; forgotten when
    // devices change.
    std::unordered_map<int, bool> attachedMice;
    // The pointer's button map, which SDL applies to a device's own button numbers.
    unsigned char buttonMap[256] = {};
    int buttonMapSize = -1;
    int opcode = -1;
    unsigned long pressure = 0;
};

} // namespace QCOSMOSDL_NAMESPACE
