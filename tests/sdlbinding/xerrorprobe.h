// X errors of this process as they reach the handler installed first: Xlib stays out of the
// test's own translation unit, whose Qt headers its macros would clash with.
#pragma once

#include <QtCore/QStringList>

// Installs the recording handler; errors then read "<error code>/<request code>".
void xerrorprobeInstall();
QStringList xerrorprobeTake();
// On a connection of its own: a client message to a window that another connection has just
// made and destroyed (as SDL wakes its thread), or with mapWindow a map request for it; returns
// once the server has answered.
bool xerrorprobeProvoke(bool mapWindow);
