// What the X server tells a client of the test's own about one window's structure: maps,
// unmaps, reparenting by the window manager, configures, destruction.
// The X headers stay in the .cpp: their macros clash with the toolkit's names.
#pragma once

#include <QtCore/QStringList>

class XStructureWatch
{
public:
    explicit XStructureWatch(unsigned long window);
    ~XStructureWatch();
    XStructureWatch(const XStructureWatch &) = delete;
    XStructureWatch &operator=(const XStructureWatch &) = delete;

    bool isValid() const { return display != nullptr; }
    // The names of the events that have arrived so far ("MapNotify", "ReparentNotify", ...),
    // after a round trip: everything the server sent before it is in.
    QStringList events();

private:
    void *display = nullptr;
    QStringList seen;
};
