// A private D-Bus session with the test's own settings portal on it. Made before the application,
// so SDL finds the bus when it starts.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>

class SessionBus
{
public:
    // scheme: the portal's color-scheme value at start (0 none, 1 dark, 2 light).
    bool start(int scheme, QString *error);
    // Sets the portal's value and has it announce the change; waits until it has.
    bool setScheme(int scheme);
    ~SessionBus();

private:
    QProcess daemon;
    QProcess portal;
};
