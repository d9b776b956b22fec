// SDL asks XInput 2 for the button events of every device, so each press and release of a mouse
// comes twice: as the mouse's own event and as the master pointer's. SDL takes both and drops the
// second because the button is already in that state. Only the master's copy waits for grabs,
// though: a window manager that holds a click until it has focused the window (openbox does)
// lets the master's press go on after the mouse's own press and release have arrived, and one
// click becomes two, or a motion carries a button that is already up. So the mouse's own copy
// goes, and SDL reads the master's, as every other client does, in its place among the master's
// motions. SDL reads wheel steps and a pen's buttons from the device's own copy alone; those stay.
// A Windows host gives one event a click; the stand-in SDL3.dll runs this filter too, so that
// the Windows-host build meets what it meets there.
#include "qcosmosdlx11buttonfilter.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace QCOSMOSDL_NAMESPACE {

// A slave pointer, and no pen: SDL takes a device with a pressure valuator for one.
bool QCosmoSdlX11ButtonFilter::isAttachedMouse(Display *display, int deviceId)
{
    const auto known = attachedMice.find(deviceId);
    if (known != attachedMice.end())
        return known->second;
    if (pressure == None)
        pressure = XInternAtom(display, "Abs Pressure", False);
    bool mouse = false;
    int count = 0;
    if (XIDeviceInfo *info = XIQueryDevice(display, deviceId, &count)) {
        mouse = count == 1 && info->use == XISlavePointer;
        for (int i = 0; mouse && i < info->num_classes; ++i) {
            const XIAnyClassInfo *c = info->classes[i];
            if (c->type == XIValuatorClass
                && reinterpret_cast<const XIValuatorClassInfo *>(c)->label == pressure)
                mouse = false;
        }
        XIFreeDeviceInfo(info);
    }
    attachedMice.emplace(deviceId, mouse);
    return mouse;
}

bool QCosmoSdlX11ButtonFilter::keep(XEvent *xevent)
{
    if (xevent->type == MappingNotify) {
        if (xevent->xmapping.request == MappingPointer)
            buttonMapSize = -1;
        return true;
    }
    if (xevent->type != GenericEvent)
        return true;
    XGenericEventCookie *cookie = &xevent->xcookie;
    if (opcode < 0) {
        int event = 0, error = 0;
        if (!XQueryExtension(cookie->display, "XInputExtension", &opcode, &event, &error))
            opcode = 0;
    }
    if (cookie->extension != opcode)
        return true;
    if (cookie->evtype == XI_HierarchyChanged) {
        attachedMice.clear();
        return true;
    }
    if (cookie->evtype != XI_ButtonPress && cookie->evtype != XI_ButtonRelease)
        return true;
    const auto *event = static_cast<const XIDeviceEvent *>(cookie->data);
    if (event->deviceid != event->sourceid)
        return true; // the master's copy
    if (buttonMapSize < 0)
        buttonMapSize = XGetPointerMapping(cookie->display, buttonMap, sizeof buttonMap);
    const int button = event->detail >= 1 && event->detail <= buttonMapSize
            ? buttonMap[event->detail - 1]
            : event->detail;
    if (button >= 4 && button <= 7)
        return true; // a wheel step
    return !isAttachedMouse(cookie->display, event->deviceid);
}

} // namespace QCOSMOSDL_NAMESPACE
