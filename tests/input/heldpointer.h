// A client that holds the pointer as a window manager's click to focus does: a synchronous grab
// of one button on the root window freezes the master pointer at that button's press, and the
// press and everything behind it go on to the windows only when the holder lets them. Until
// then the X server goes on reporting the pointer device's own events to whoever selected them.
#pragma once

#include <memory>

class HeldPointer
{
public:
    // Grabs the button (1 left, 3 right) for presses with any modifiers.
    explicit HeldPointer(unsigned int button);
    ~HeldPointer();

    // Waits until the grab has taken a press, which freezes the master pointer; false when none
    // comes within the time or there is no X display.
    bool waitForPress(int timeoutMs = 20000);

    // Gives up the grab and lets the held press through to the window under the pointer, as if
    // there had been no grab, followed by what queued up behind it. The X server has done so
    // when this returns.
    void replay();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    unsigned int button;
};
