// Makes a key's release and the press that follows it share one server millisecond, as a server
// stamps them when a key is typed again at once: while it lives, each of the next releases of
// the key gets the server time of the key's next press, which is waited for in Xlib's queue,
// where SDL looks for it when it reads the release. Every event then goes on to the plugin's own
// hook, which is back in place once this is gone.
#pragma once

#include <atomic>

union _XEvent;

namespace InputTest {

class SameMillisecond
{
public:
    SameMillisecond(const char *keysym, int releases);
    ~SameMillisecond();

    // Releases that got the time of the next press.
    int stamped() const { return stampedReleases; }

private:
    static bool stamp(void *data, _XEvent *event);

    unsigned long keysym;
    std::atomic<int> releasesLeft;
    std::atomic<int> stampedReleases{ 0 };
};

} // namespace InputTest
