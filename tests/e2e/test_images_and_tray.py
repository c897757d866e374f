"""Native images and the tray icon, as the page sees them, with a real X11 tray (trayer)."""
import json
import os
import queue
import re
import struct
import subprocess
import sys
import threading
import time
import unittest
import zlib

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from PIL import Image

from harness import PRODUCTION, WAIT, E2ETestCase, page

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
APP_ICON = os.path.join(ROOT, "resources", "icons", "128x128.png")
# Its sizes are stored as PNG, which gdk-pixbuf's own icon loader refuses.
APP_ICO = os.path.join(ROOT, "resources", "icons", "icon.ico")

# Runs steps in order; each reports {step, resolved: parsed JSON} or {step, rejected: text}.
STEPS = """
var invoke = window.__hostInternals.invoke;
function step(name, run) {
  return Promise.resolve().then(run).then(
    function (text) { report({step: name, resolved: JSON.parse(text)}); return JSON.parse(text); },
    function (e) { report({step: name, rejected: String(e)}); return null; });
}
function bytes(path) {
  return fetch(path).then(function (r) { return r.arrayBuffer(); });
}
"""


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_header(width, height):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)


class ImagesTest(E2ETestCase):
    def outcome(self, name):
        return self.server.wait_for(lambda r: r.get("step") == name, what="step " + name)

    def test_round_trip_and_rejections(self):
        with open(APP_ICON, "rb") as f:
            icon = f.read()
        self.server.put(PRODUCTION, "icon.png", icon, "wb")
        with open(APP_ICO, "rb") as f:
            self.server.put(PRODUCTION, "icon.ico", f.read(), "wb")
        self.server.put(PRODUCTION, "truncated.png", icon[:len(icon) // 2], "wb")
        self.server.put(PRODUCTION, "huge.png", png_header(100000, 100000) +
                        png_chunk(b"IDAT", zlib.compress(b"\0" * 4096)), "wb")
        self.server.put(PRODUCTION, "index.html", page(STEPS + """
            var rid;
            bytes('/icon.png')
              .then(function (b) { return step('from-bytes', function () { return invoke('host:image.from_bytes', b); }); })
              .then(function (r) { rid = r.rid; return step('size', function () { return invoke('host:image.size', {rid: rid}); }); })
              .then(function () { return step('rgba', function () { return invoke('host:image.rgba', {rid: rid}); }); })
              .then(function () { return bytes('/icon.ico'); })
              .then(function (b) { return step('ico', function () { return invoke('host:image.from_bytes', b); }); })
              .then(function (r) { return step('ico-rgba', function () { return invoke('host:image.rgba', {rid: r.rid}); }); })
              .then(function () { return bytes('/truncated.png'); })
              .then(function (b) { return step('truncated', function () { return invoke('host:image.from_bytes', new Uint8Array(b)); }); })
              .then(function () { return bytes('/huge.png'); })
              .then(function (b) { return step('huge', function () { return invoke('host:image.from_bytes', b); }); })
              .then(function () { return step('not-bytes', function () { return invoke('host:image.from_bytes', {}); }); })
              .then(function () { return step('short-pixels', function () {
                return invoke('host:image.from_pixels', {width: 2, height: 1, rgba: [1, 2, 3, 4, 5, 6, 7]}); }); })
              .then(function () { return step('pixels', function () {
                return invoke('host:image.from_pixels', {width: 2, height: 1, rgba: [1, 2, 3, 4, 5, 6, 7, 8]}); }); })
              .then(function (r) { return step('pixels-back', function () { return invoke('host:image.rgba', {rid: r.rid}); }); })
              .then(function () { return step('missing-file', function () {
                return invoke('host:image.from_path', {path: '/nonexistent/quarnel/icon.png'}); }); })
              .then(function () { return step('unknown-rid', function () { return invoke('host:image.size', {rid: 999999}); }); })
              .then(function () { return step('still-running', function () { return invoke('host:image.size', {rid: rid}); }); });
        """))
        shell = self.launch()
        self.assertEqual(self.outcome("size").get("resolved"), {"width": 128, "height": 128})
        rgba = self.outcome("rgba").get("resolved")
        self.assertEqual(bytes(rgba), Image.open(APP_ICON).convert("RGBA").tobytes())
        self.assertIn("rid", self.outcome("ico").get("resolved"))
        largest = Image.open(APP_ICO)  # PIL opens an icon at its largest size
        self.assertEqual(largest.size, (256, 256))
        self.assertEqual(bytes(self.outcome("ico-rgba").get("resolved")), largest.convert("RGBA").tobytes())
        self.assertTrue(self.outcome("truncated").get("rejected", "").startswith("image could not be decoded: "))
        self.assertEqual(self.outcome("huge").get("rejected"),
                         "image is too large (100000x100000; at most 16384 pixels a side and 256 MiB of RGBA)")
        self.assertEqual(self.outcome("not-bytes").get("rejected"),
                         "image.from_bytes takes the file's bytes as the payload (an ArrayBuffer or typed array)")
        self.assertEqual(self.outcome("short-pixels").get("rejected"),
                         "RGBA data has 7 bytes; a 2x1 image needs 8")
        self.assertEqual(self.outcome("pixels-back").get("resolved"), [1, 2, 3, 4, 5, 6, 7, 8])
        self.assertEqual(self.outcome("missing-file").get("rejected"),
                         "image file /nonexistent/quarnel/icon.png can't be read as a PNG or ICO image")
        self.assertEqual(self.outcome("unknown-rid").get("rejected"), "image 999999 not found")
        self.assertEqual(self.outcome("still-running").get("resolved"), {"width": 128, "height": 128})
        self.assertEqual(shell.close(), 0)


TRAY_TITLE = "Quarnel unread messages"


class TrayTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tray = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
             "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false"],
            env=dict(os.environ, DISPLAY=cls.display.name),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.tray.terminate()
        cls.tray.wait()
        super().tearDownClass()

    def x(self, *args):
        return subprocess.run(args, env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True)

    def wait_for_icon(self, present):
        """The tray icon's window (GTK names it with the icon's title) once it is (or isn't) there."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = self.x("xdotool", "search", "--name", "^" + TRAY_TITLE + "$").stdout.split()
            if bool(found) == present:
                return found[0] if found else None
            time.sleep(0.1)
        self.fail("tray icon still %s" % ("missing" if present else "there"))

    def embedder_classes(self, window):
        """WM_CLASS of each window the icon's window sits in, up to the root."""
        classes = []
        while True:
            info = self.x("xwininfo", "-children", "-id", window).stdout
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)(.*)", info)
            if not parent or "(the root window)" in parent.group(2):
                return classes
            window = parent.group(1)
            classes.append(self.x("xprop", "-id", window, "WM_CLASS").stdout)

    def test_icon_in_the_tray_reports_clicks_and_goes_away(self):
        self.server.put(PRODUCTION, "index.html", page(STEPS + """
            var handler = window.__hostInternals.registerCallback(function (event) {
              report({click: event});
              if (event.button === 'right') {
                step('get-all', function () { return invoke('host:tray.get_all'); })
                  .then(function () { return step('remove', function () { return invoke('host:tray.remove_by_id', {id: 'unread'}); }); })
                  .then(function () { return step('after-remove', function () { return invoke('host:tray.get_by_id', {id: 'unread'}); }); })
                  .then(function () { return step('removed-rid', function () { return invoke('host:tray.is_visible', {rid: 2}); }); });
              }
            });
            var red = [];
            for (var i = 0; i < 16 * 16; i++) { red.push(220, 30, 30, 255); }
            step('icon', function () { return invoke('host:image.from_pixels', {width: 16, height: 16, rgba: red}); })
              .then(function (icon) { return step('new', function () {
                return invoke('host:tray.new', {id: 'unread', icon: icon.rid, title: '""" + TRAY_TITLE + """',
                                                tooltip: '3 unread', handler: handler}); }); })
              .then(function () { return step('duplicate', function () { return invoke('host:tray.new', {id: 'unread'}); }); })
              .then(function () { return step('no-menu', function () { return invoke('host:tray.set_menu', {rid: 2, menu: 1}); }); })
              .then(function () { return step('visible', function () { return invoke('host:tray.is_visible', {rid: 2}); }); })
              .then(function () { return step('by-id', function () { return invoke('host:tray.get_by_id', {id: 'unread'}); }); });
            window.trayRect = function () { return step('rect', function () { return invoke('host:tray.rect', {rid: 2}); }); };
        """))
        shell = self.launch()
        self.assertEqual(self.outcome("new").get("resolved"), {"rid": 2, "id": "unread"})
        self.assertEqual(self.outcome("duplicate").get("rejected"), "a tray icon with id unread exists already")
        self.assertEqual(self.outcome("no-menu").get("rejected"), "menu object 1 not found")
        self.assertIs(self.outcome("visible").get("resolved"), True)
        self.assertEqual(self.outcome("by-id").get("resolved"), {"rid": 2, "id": "unread"})

        icon = self.wait_for_icon(True)
        self.assertTrue(any("trayer" in c for c in self.embedder_classes(icon)),
                        "the icon is not inside trayer's window")
        self.x("xdotool", "mousemove", "--window", icon, "4", "4", "click", "1")
        left = self.server.wait_for(lambda r: r.get("click", {}).get("button") == "left", what="left click")
        self.assertEqual(left["click"]["type"], "click")
        self.assertEqual(left["click"]["id"], "unread")
        geometry = self.x("xdotool", "getwindowgeometry", "--shell", icon).stdout
        where = dict(line.split("=") for line in geometry.split())
        rect = left["click"]["rect"]
        self.assertEqual((rect["x"], rect["y"]), (int(where["X"]), int(where["Y"])))
        self.assertEqual(left["click"]["position"], {"x": int(where["X"]) + 4, "y": int(where["Y"]) + 4})

        self.x("xdotool", "click", "--repeat", "2", "--delay", "80", "2")
        double = self.server.wait_for(lambda r: r.get("click", {}).get("type") == "double-click",
                                      what="double click")
        self.assertEqual(double["click"]["button"], "middle")

        self.x("xdotool", "mousemove", "--window", icon, "4", "4", "click", "3")
        self.assertEqual(self.outcome("get-all").get("resolved"), [{"rid": 2, "id": "unread"}])
        self.assertIs(self.outcome("remove").get("resolved"), True)
        self.assertIsNone(self.outcome("after-remove").get("resolved"))
        self.assertEqual(self.outcome("removed-rid").get("rejected"), "tray icon 2 not found")
        self.wait_for_icon(False)
        self.assertEqual(shell.close(), 0)

    def outcome(self, name):
        return self.server.wait_for(lambda r: r.get("step") == name, what="step " + name)


ITEM = "org.kde.StatusNotifierItem"


class StatusNotifierTrayTest(E2ETestCase):
    """The same tray commands where a StatusNotifier host runs: a private session bus with a
    watcher that is also the host (sni_host.py), which the shell finds through its environment."""

    def setUp(self):
        super().setUp()
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                       stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, self.daemon)
        self.address = self.daemon.stdout.readline().strip()
        self.host = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "sni_host.py")],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address), stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, self.host)
        self.events = queue.Queue()
        threading.Thread(target=self.read_events, daemon=True).start()
        self.host_event(lambda e: e["event"] == "ready", "the watcher")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.addCleanup(self.bus.close_sync, None)

    @staticmethod
    def stop(process):
        process.terminate()
        process.wait()
        process.stdout.close()

    def read_events(self):
        for line in self.host.stdout:
            self.events.put(json.loads(line))

    def host_event(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while True:
            try:
                event = self.events.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                self.fail("the StatusNotifier host saw no " + what)
            if predicate(event):
                return event

    def call(self, service, path, interface, method, args=None, reply=None):
        return self.bus.call_sync(service, path, interface, method, args,
                                  GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, int(WAIT * 1000), None).unpack()

    def item_property(self, service, name):
        return self.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (ITEM, name)), "(v)")[0]

    def outcome(self, name):
        return self.server.wait_for(lambda r: r.get("step") == name, what="step " + name)

    def test_item_registers_shows_the_page_values_and_goes_away(self):
        self.server.put(PRODUCTION, "index.html", page(STEPS + """
            var handler = window.__hostInternals.registerCallback(function (event) {
              report({click: event});
              if (event.button === 'left') {
                step('tooltip', function () { return invoke('host:tray.set_tooltip', {rid: 2, tooltip: '4 unread'}); })
                  .then(function () { return step('hide', function () { return invoke('host:tray.set_visible', {rid: 2, visible: false}); }); })
                  .then(function () { return step('hidden', function () { return invoke('host:tray.is_visible', {rid: 2}); }); });
              } else if (event.button === 'right') {
                step('remove', function () { return invoke('host:tray.remove_by_id', {id: 'unread'}); });
              }
            });
            var pixels = [10, 20, 30, 128];
            for (var i = 1; i < 16 * 16; i++) { pixels.push(220, 30, 30, 255); }
            step('icon', function () { return invoke('host:image.from_pixels', {width: 16, height: 16, rgba: pixels}); })
              .then(function (icon) { return step('new', function () {
                return invoke('host:tray.new', {id: 'unread', icon: icon.rid, title: '""" + TRAY_TITLE + """',
                                                tooltip: '3 unread', handler: handler}); }); });
        """))
        shell = self.launch({"DBUS_SESSION_BUS_ADDRESS": self.address})
        self.assertEqual(self.outcome("new").get("resolved"), {"rid": 2, "id": "unread"})
        registered = self.host_event(lambda e: e["event"] == "registered", "item registering")
        service = registered["service"]
        self.assertRegex(service, r"^org\.kde\.StatusNotifierItem-%d-\d+$" % shell.proc.pid)

        self.assertEqual(self.item_property(service, "Title"), TRAY_TITLE)
        self.assertEqual(self.item_property(service, "ToolTip"), ("", [], "3 unread", ""))
        self.assertEqual(self.item_property(service, "Status"), "Active")
        self.assertEqual(self.item_property(service, "Category"), "ApplicationStatus")
        self.assertIs(self.item_property(service, "ItemIsMenu"), False)
        [(width, height, argb)] = self.item_property(service, "IconPixmap")
        argb = bytes(argb)
        self.assertEqual((width, height, len(argb)), (16, 16, 16 * 16 * 4))
        # ARGB in network byte order, the alpha kept straight
        self.assertEqual(argb[:8], bytes([128, 10, 20, 30, 255, 220, 30, 30]))

        # Each of the item's methods is a click with one button, where the host says.
        for method, button in (("SecondaryActivate", "middle"), ("Activate", "left")):
            with self.subTest(method=method):
                self.call(service, "/StatusNotifierItem", ITEM, method, GLib.Variant("(ii)", (10, 20)))
                click = self.server.wait_for(lambda r: r.get("click", {}).get("button") == button,
                                             what=button + " click")["click"]
                self.assertEqual(click, {"id": "unread", "type": "click", "button": button,
                                         "position": {"x": 10, "y": 20}, "rect": None})

        # The left click set a new tooltip and hid the icon.
        self.host_event(lambda e: e["event"] == "signal" and e["name"] == "NewToolTip" and
                        e["value"] == ["", [], "4 unread", ""], "NewToolTip with the new text")
        self.assertEqual(self.item_property(service, "ToolTip"), ("", [], "4 unread", ""))
        status = self.host_event(lambda e: e["event"] == "signal" and e["name"] == "NewStatus", "NewStatus")
        self.assertEqual(status["args"], ["Passive"])
        self.assertIs(self.outcome("hidden").get("resolved"), False)
        self.assertEqual(self.item_property(service, "Status"), "Passive")

        self.call(service, "/StatusNotifierItem", ITEM, "ContextMenu", GLib.Variant("(ii)", (10, 20)))
        self.assertIs(self.outcome("remove").get("resolved"), True)
        self.assertEqual(self.host_event(lambda e: e["event"] == "unregistered", "item leaving")["service"],
                         service)
        self.assertEqual(self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", GLib.Variant("(s)", (service,)), "(b)"), (False,))
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
