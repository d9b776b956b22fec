// X11-host build only: what SDL's X11 driver reads wrongly, put right in the hook that sees each
// X event before SDL does. Input is mended here; clipboard notices in qcosmosdlx11clipboard.cpp
// and windows that another client destroys in qcosmosdlx11errors.cpp.
//
// Key releases. SDL's X11 driver takes a key release that the X server stamps within a
// millisecond of a later press of the same key for the release half of an auto-repeat, and
// drops it. That guess dates from servers that repeat a held key as release and press pairs;
// SDL asks the server for detectable auto-repeat, under which a held key repeats as presses
// alone, so every release that arrives is real. Without this, a key typed twice in quick
// succession (by an input program, a remote desktop, or on a loaded server) loses its first
// release and its second press turns into a repeat.
//
// Buttons. SDL asks XInput 2 for the button events of every device, so each press and release
// of a mouse comes twice: as the mouse's own event and as the master pointer's. SDL takes both
// and drops the second because the button is already in that state. Only the master's copy
// waits for grabs, though: a window manager that holds a click until it has focused the window
// (openbox does) lets the master's press go on after the mouse's own press and release have
// arrived, and one click becomes two, or a motion carries a button that is already up. So the
// mouse's own copy goes, and SDL reads the master's, as every other client does, in its place
// among the master's motions. SDL reads wheel steps and a pen's buttons from the device's own
// copy alone; those stay.
#include "qcosmosdlintegration.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <unordered_map>

namespace QCOSMOSDL_NAMESPACE {

namespace {

// SDL thread, before SDL handles the event. SDL stamps key events with its own clock and reads
// a release's server time only to pair it with a press; two milliseconds earlier, it pairs
// with none, as no press queued behind the release is older than it. Every release is moved,
// not only those with a press queued at the moment: SDL looks again later, when more events
// may have come in.
void keepKeyRelease(XEvent *event)
{
    static int detectable = -1;
    if (detectable < 0) {
        Bool supported = False;
        detectable = XkbGetDetectableAutoRepeat(event->xany.display, &supported) && supported;
    }
    if (detectable)
        event->xkey.time -= 2;
}

// What the button filter knows of the server, kept on the SDL thread: whether a device is a
// mouse attached to the master pointer (by device id, forgotten when devices change), and the
// pointer's button map, which SDL applies to a device's own button numbers.
std::unordered_map<int, bool> attachedMice;
unsigned char buttonMap[256];
int buttonMapSize = -1;

// A slave pointer, and no pen: SDL takes a device with a pressure valuator for one.
bool isAttachedMouse(Display *display, int deviceId)
{
    const auto known = attachedMice.find(deviceId);
    if (known != attachedMice.end())
        return known->second;
    static const Atom pressure = XInternAtom(display, "Abs Pressure", False);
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

bool keepButton(XGenericEventCookie *cookie)
{
    static int opcode = -1;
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

} // namespace

// What SDL's X11 driver reads wrongly, mended before SDL reads it; false drops the event.
bool qcosmosdlX11EventHook(void *, XEvent *event)
{
    switch (event->type) {
    case DestroyNotify:
        return !qcosmosdlForgetDestroyedWindow(event);
    case GenericEvent:
        return keepButton(&event->xcookie);
    case KeyRelease:
        keepKeyRelease(event);
        return true;
    case MappingNotify:
        if (event->xmapping.request == MappingPointer)
            buttonMapSize = -1;
        return true;
    default:
        return qcosmosdlX11ClipboardNoticeCurrent(event);
    }
}

void qcosmosdlInstallX11EventHook()
{
    SDL_SetX11EventHook(qcosmosdlX11EventHook, nullptr);
}

} // namespace QCOSMOSDL_NAMESPACE
