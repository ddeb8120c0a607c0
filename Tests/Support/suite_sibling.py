#!/usr/bin/env python3
"""A sibling application of the suite, as the session bus sees one: it owns its bus name
(com.davovav.<lower>) and answers org.freedesktop.Application.Activate at /com/davovav/<lower>.

    suite_sibling.py <lower-case raw name>

Prints "READY" once the name is owned and "ACTIVATED" for every Activate call, flushing each
line, and runs until it is terminated.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib


class Application(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Application", in_signature="a{sv}", out_signature="")
    def Activate(self, platform_data):
        print("ACTIVATED", flush=True)


def main():
    lower = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("com.davovav." + lower, bus, do_not_queue=True)
    Application(bus, "/com/davovav/" + lower)
    print("READY", flush=True)
    loop = GLib.MainLoop()
    loop.run()
    del name


if __name__ == "__main__":
    main()
