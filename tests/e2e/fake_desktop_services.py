#!/usr/bin/env python3
"""Stands in for the desktop's notification server and file manager on a private
session bus, recording every call as one JSON line in the log file given."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

log_path = sys.argv[1]


def record(**entry):
    with open(log_path, "a") as log:
        log.write(json.dumps(entry) + "\n")


class Notifications(dbus.service.Object):
    next_id = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        record(call="Notify", app_name=str(app_name), summary=str(summary), body=str(body))
        Notifications.next_id += 1
        return Notifications.next_id

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("e2e", "tarnel", "1", "1.2")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        record(call="ShowItems", uris=[str(uri) for uri in uris])


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
names = [dbus.service.BusName(name, bus) for name in ("org.freedesktop.Notifications", "org.freedesktop.FileManager1")]
Notifications(bus, "/org/freedesktop/Notifications")
FileManager(bus, "/org/freedesktop/FileManager1")
record(call="ready")
GLib.MainLoop().run()
