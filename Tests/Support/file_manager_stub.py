#!/usr/bin/env python3
"""A stand-in for the desktop's file manager on the session bus (no file manager runs headless).

Owns org.freedesktop.FileManager1 and writes one line per call to the record file:
"ShowItems <uri> ..." or "ShowFolders <uri> ...". Writes "ready" once it owns the name.

    file_manager_stub.py RECORD_FILE
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.record = record

    def write(self, line):
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(line + "\n")

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self.write("ShowItems " + " ".join(str(uri) for uri in uris))

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        self.write("ShowFolders " + " ".join(str(uri) for uri in uris))


def main():
    record = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    manager = FileManager(bus, record)
    manager.write("ready")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
