#!/usr/bin/python3
"""A StatusNotifier watcher that is also its host, on the bus in DBUS_SESSION_BUS_ADDRESS.

Prints one JSON line per thing it sees: {"event": "ready"} once it owns its names,
{"event": "registered"/"unregistered", "service": name} for items, and
{"event": "signal", "name": ..., "args": [...], "value": ...} for each signal an item emits,
with the changed text read back for NewTitle and NewToolTip.
"""
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
INTERFACE = Gio.DBusNodeInfo.new_for_xml("""<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>""").interfaces[0]

bus = Gio.DBusConnection.new_for_address_sync(
    os.environ["DBUS_SESSION_BUS_ADDRESS"],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
items = {}  # service -> name watch


def say(**event):
    print(json.dumps(event), flush=True)


def emit(signal, *args):
    bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, signal,
                    GLib.Variant("(s)", args) if args else None)


def on_vanished(_bus, service):
    Gio.bus_unwatch_name(items.pop(service))
    emit("StatusNotifierItemUnregistered", service)
    say(event="unregistered", service=service)


def on_method(_bus, sender, _path, _interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        if service.startswith("/"):
            service = sender + service
        if service not in items:
            items[service] = Gio.bus_watch_name_on_connection(
                bus, service.split("/")[0], Gio.BusNameWatcherFlags.NONE, None, on_vanished)
            emit("StatusNotifierItemRegistered", service)
            say(event="registered", service=service, sender=sender)
    invocation.return_value(None)


def on_property(_bus, _sender, _path, _interface, name):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", list(items)),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}.get(name)


def on_signal(_bus, sender, path, _interface, name, params):
    """Like a host, reads a changed text back: the signals carry no values of their own."""
    event = dict(event="signal", name=name, sender=sender, args=list(params.unpack()))
    changed = {"NewTitle": "Title", "NewToolTip": "ToolTip"}.get(name)
    if changed:
        event["value"] = bus.call_sync(sender, path, "org.freedesktop.DBus.Properties", "Get",
                                       GLib.Variant("(ss)", (ITEM, changed)), GLib.VariantType("(v)"),
                                       Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    say(**event)


bus.register_object("/StatusNotifierWatcher", INTERFACE, on_method, on_property, None)
bus.signal_subscribe(None, ITEM, None, None, None, Gio.DBusSignalFlags.NONE, on_signal)
for name in (WATCHER, "org.kde.StatusNotifierHost-%d" % os.getpid()):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("could not own " + name)
say(event="ready")
GLib.MainLoop().run()
