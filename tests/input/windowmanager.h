// Waits for the window manager to catch up with the X server.
#pragma once

// Asks the window manager for the frame it would give a window that it does not manage, and
// waits for the answer. The window manager handles its events in the order they came, so once
// the answer is there it has handled every event that reached it before the question, a new
// keyboard mapping among them. False when no answer comes within the time.
bool windowManagerCaughtUp(int timeoutMs = 20000);
