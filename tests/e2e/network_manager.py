#!/usr/bin/python3
"""A stand-in NetworkManager on the bus in DBUS_SYSTEM_BUS_ADDRESS, for GLib's NetworkManager
network monitor (GIO_USE_NETWORK_MONITOR=networkmanager): the system's word on the network.

Starts with the connectivity given as its argument (1: none, 4: full) and prints {"event": "ready"}
once it owns its name. A line "connectivity <n>" on its standard input changes it the way
NetworkManager does, with PropertiesChanged.
"""
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.NetworkManager"
PATH = "/org/freedesktop/NetworkManager"
INTERFACE = Gio.DBusNodeInfo.new_for_xml("""<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="Connectivity" type="u" access="read"/>
    <property name="State" type="u" access="read"/>
    <property name="NetworkingEnabled" type="b" access="read"/>
    <method name="CheckConnectivity"><arg type="u" direction="out"/></method>
  </interface>
</node>""").interfaces[0]
# NetworkManager's states for each connectivity: disconnected, or connected globally.
STATES = {1: 20, 2: 60, 3: 60, 4: 70}

bus = Gio.DBusConnection.new_for_address_sync(
    os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
connectivity = {"now": int(sys.argv[1]) if len(sys.argv) > 1 else 4}


def say(**event):
    print(json.dumps(event), flush=True)


def properties():
    now = connectivity["now"]
    return {"Connectivity": GLib.Variant("u", now), "State": GLib.Variant("u", STATES.get(now, 20)),
            "NetworkingEnabled": GLib.Variant("b", True)}


def on_get(connection, sender, path, interface, name):
    return properties()[name]


def on_call(connection, sender, path, interface, method, params, invocation):
    invocation.return_value(GLib.Variant("(u)", (connectivity["now"],)))


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if len(words) == 2 and words[0] == "connectivity":
        connectivity["now"] = int(words[1])
        changed = properties()
        del changed["NetworkingEnabled"]
        bus.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        GLib.Variant("(sa{sv}as)", (NAME, changed, [])))
        bus.flush_sync(None)
        say(event="connectivity", value=connectivity["now"])
    return True


bus.register_object(PATH, INTERFACE, on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                               lambda *a: say(event="ready"), lambda *a: sys.exit(1))
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
loop.run()
