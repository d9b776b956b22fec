// A panel of the test's own: a dock window on the X server that reserves a strip along the top
// of the screen, so the window manager's work area is smaller than the screen.
// The X headers stay in the .cpp: their macros clash with the toolkit's names.
#pragma once

class XStrutDock
{
public:
    // Maps the dock and waits until the window manager's work area leaves the strip out.
    explicit XStrutDock(int height);
    ~XStrutDock();
    XStrutDock(const XStrutDock &) = delete;
    XStrutDock &operator=(const XStrutDock &) = delete;

    bool reserved() const { return isReserved; }

private:
    void *display = nullptr;
    bool isReserved = false;
};
