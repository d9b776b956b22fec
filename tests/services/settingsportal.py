#!/usr/bin/env python3
"""A minimal desktop settings portal for tests: serves the appearance colour scheme
(0 = no preference, 1 = dark, 2 = light) and announces changes. Reads commands from stdin:
"set N" sets the scheme and emits SettingChanged, whether or not the value changed."""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.portal.Settings"
NAMESPACE, KEY = "org.freedesktop.appearance", "color-scheme"


class NotFound(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.NotFound"


class Settings(dbus.service.Object):
    def __init__(self, bus, scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = scheme

    def value(self, namespace, key, levels):
        if (namespace, key) != (NAMESPACE, KEY):
            raise NotFound("Requested setting not found")
        return dbus.UInt32(self.scheme, variant_level=levels)

    @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self.value(namespace, key, 1)

    # The older call answers with the value wrapped in one more variant.
    @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        return self.value(namespace, key, 2)

    @dbus.service.method(INTERFACE, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        return {NAMESPACE: {KEY: dbus.UInt32(self.scheme, variant_level=1)}}

    @dbus.service.signal(INTERFACE, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    settings = Settings(bus, int(sys.argv[1]))
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "set":
            settings.scheme = int(words[1])
            settings.SettingChanged(NAMESPACE, KEY, dbus.UInt32(settings.scheme, variant_level=1))
        print("done", flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    del name


main()
