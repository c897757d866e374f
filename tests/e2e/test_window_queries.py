"""host:window.* and host:webview.* from a production page, checked against what X11 says.

The page runs the calls the test writes to /steps/<n>.json, one step after another, and reports
each step's answers; the test reads the same facts with xwininfo, xprop, wmctrl and xdotool.
"""
import json
import os
import re
import shutil
import subprocess
import time
import unittest

from Xlib import X, Xatom, display as xdisplay

from harness import PRODUCTION, WAIT, E2ETestCase, page

STEPPER = """
var invoke = window.__hostInternals.invoke;
function run(calls) {
  var out = [];
  return calls.reduce(function (done, call) {
    return done.then(function () {
      return invoke(call[0], call[1]).then(
        function (text) { out.push({value: JSON.parse(text)}); },
        function (error) { out.push({rejected: String(error)}); });
    });
  }, Promise.resolve()).then(function () { return out; });
}
function poll(n) {
  fetch('/steps/' + n + '.json').then(function (response) {
    if (!response.ok) { setTimeout(function () { poll(n); }, 50); return; }
    return response.json().then(run).then(function (out) {
      report({step: n, results: out});
      poll(n + 1);
    });
  }, function () { setTimeout(function () { poll(n); }, 50); });
}
poll(0);
addEventListener('resize', function () { report({viewport: [innerWidth, innerHeight]}); });
"""

FLAGS = ["is_focused", "is_visible", "is_decorated", "is_resizable", "is_closable", "is_maximizable",
         "is_minimizable", "is_maximized", "is_minimized", "is_fullscreen", "is_enabled", "is_always_on_top",
         "is_on_all_workspaces", "is_skip_taskbar"]


class X11:
    """What the X server and the window manager say, through the command-line tools."""

    def __init__(self, display_name):
        self.env = dict(os.environ, DISPLAY=display_name)

    def run(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, check=True).stdout

    def window_id(self, title="Quarnel"):
        """The client window with the title, from the window manager's list (wmctrl -l)."""
        for line in self.run("wmctrl", "-l").splitlines():
            fields = line.split(None, 3)
            if len(fields) == 4 and fields[3] == title:
                return int(fields[0], 16)
        return None

    def titles(self):
        return [line.split(None, 3)[3] for line in self.run("wmctrl", "-l").splitlines() if len(line.split(None, 3)) == 4]

    def client_geometry(self, wid):
        """xwininfo: the client area's absolute origin and size."""
        out = self.run("xwininfo", "-id", str(wid))
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
        return ({"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y")},
                {"width": field("Width"), "height": field("Height")})

    def wmctrl_geometry(self, wid):
        """wmctrl -lG: x, y, width, height of the window."""
        for line in self.run("wmctrl", "-lG").splitlines():
            fields = line.split()
            if int(fields[0], 16) == wid:
                x, y, w, h = (int(v) for v in fields[2:6])
                return {"x": x, "y": y}, {"width": w, "height": h}
        raise AssertionError("wmctrl does not list window %#x" % wid)

    def xdotool_geometry(self, wid):
        out = self.run("xdotool", "getwindowgeometry", str(wid))
        x, y = re.search(r"Position: (-?\d+),(-?\d+)", out).groups()
        w, h = re.search(r"Geometry: (\d+)x(\d+)", out).groups()
        return {"x": int(x), "y": int(y)}, {"width": int(w), "height": int(h)}

    def cardinals(self, wid, prop):
        out = self.run("xprop", *(["-root"] if wid is None else ["-id", str(wid)]), prop)
        if "=" not in out:
            return []
        return [int(v) for v in out.split("=", 1)[1].split(",")]

    def atoms(self, wid, prop):
        out = self.run("xprop", "-id", str(wid), prop)
        if "=" not in out:
            return set()
        return {a.strip() for a in out.split("=", 1)[1].split(",") if a.strip()}

    def frame(self, wid):
        """The window manager's frame: the client geometry grown by _NET_FRAME_EXTENTS."""
        inner, size = self.client_geometry(wid)
        left, right, top, bottom = self.cardinals(wid, "_NET_FRAME_EXTENTS")
        return ({"x": inner["x"] - left, "y": inner["y"] - top},
                {"width": size["width"] + left + right, "height": size["height"] + top + bottom})

    def active_window(self):
        out = self.run("xprop", "-root", "_NET_ACTIVE_WINDOW")
        match = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(match.group(1), 16) if match else None

    def mouse(self):
        out = self.run("xdotool", "getmouselocation")
        x, y = re.search(r"x:(-?\d+) y:(-?\d+)", out).groups()
        return {"x": int(x), "y": int(y)}


def monitors_from_randr(display_name):
    """The RandR 1.5 monitors as the X server lists them, with the work area openbox publishes."""
    d = xdisplay.Display(display_name)
    try:
        root = d.screen().root
        listed = root.xrandr_get_monitors().monitors
        work = root.get_full_property(d.intern_atom("_NET_WORKAREA"), Xatom.CARDINAL).value[:4]
        result = []
        for m in listed:
            # The desktop's work area clipped to the monitor.
            wx0, wy0 = max(work[0], m.x), max(work[1], m.y)
            wx1, wy1 = min(work[0] + work[2], m.x + m.width_in_pixels), min(work[1] + work[3], m.y + m.height_in_pixels)
            result.append({"name": d.get_atom_name(m.name),
                           "position": {"x": m.x, "y": m.y},
                           "size": {"width": m.width_in_pixels, "height": m.height_in_pixels},
                           "workArea": {"position": {"x": wx0, "y": wy0},
                                        "size": {"width": wx1 - wx0, "height": wy1 - wy0}},
                           "scaleFactor": 1.0,
                           "primary": bool(m.primary)})
        return result
    finally:
        d.close()


class Dock:
    """A panel along the top edge that reserves a strut, so the work area is not the whole screen."""

    def __init__(self, display_name, height):
        self.d = xdisplay.Display(display_name)
        screen = self.d.screen()
        width = screen.width_in_pixels
        self.window = screen.root.create_window(0, 0, width, height, 0, screen.root_depth, X.InputOutput,
                                                X.CopyFromParent, background_pixel=screen.black_pixel)
        atom = self.d.intern_atom
        self.window.change_property(atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32, [atom("_NET_WM_WINDOW_TYPE_DOCK")])
        self.window.change_property(atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                                    [0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0])
        self.window.change_property(atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [0, 0, height, 0])
        self.window.map()
        self.d.sync()

    def close(self):
        self.window.destroy()
        self.d.close()


class WindowQueriesTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.server.put(PRODUCTION, "index.html", page(STEPPER))
        self.x11 = X11(self.display.name)
        self.forget_steps()

    def forget_steps(self):
        """A fresh page starts again at step 0."""
        shutil.rmtree(os.path.join(self.server.site(PRODUCTION), "steps"), ignore_errors=True)
        self.server.clear_reports()
        self.step = 0

    def calls(self, *calls):
        """Runs the calls in the page, in order; each answer's value, or {'rejected': text}."""
        n = self.step
        self.step += 1
        self.server.put(PRODUCTION, "steps/%d.json" % n,
                        json.dumps([[c, a] for c, a in (c if isinstance(c, tuple) else (c, {}) for c in calls)]))
        results = self.server.wait_for(lambda r: r.get("step") == n, what="step %d" % n)["results"]
        return [r["value"] if "value" in r else {"rejected": r["rejected"]} for r in results]

    def window(self, *names):
        """The named host:window.* queries of the calling window, as a dict."""
        return dict(zip(names, self.calls(*("host:window." + n for n in names))))

    def start(self):
        shell = self.launch()
        self.calls()  # the page is up and stepping
        deadline = time.monotonic() + WAIT
        while (wid := self.x11.window_id()) is None:
            self.assertLess(time.monotonic(), deadline, "no Quarnel window listed by wmctrl")
            time.sleep(0.1)
        return shell, wid

    def settle(self, read, changed=lambda value: True):
        """Reads until two reads in a row agree and the value passed `changed`; the last read."""
        deadline = time.monotonic() + WAIT
        last = read()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            value = read()
            if value == last and changed(value):
                return value
            last = value
        raise AssertionError("X11 did not settle: %r" % (last,))

    def assert_agree(self, host, x11, what):
        """The page's answer (host(), asked again while the shell catches up) equals x11()."""
        deadline = time.monotonic() + WAIT
        while True:
            expected, got = x11(), host()
            if got == expected or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(got, expected, what)

    def assert_geometry_agrees(self, wid, when):
        def host():
            g = self.window("inner_position", "inner_size", "outer_position", "outer_size")
            return g["inner_position"], g["inner_size"], g["outer_position"], g["outer_size"]

        def x11():
            return self.x11.client_geometry(wid) + self.x11.frame(wid)

        self.assert_agree(host, x11, "geometry " + when)
        inner_position, inner_size, outer_position, outer_size = host()
        # wmctrl and xdotool say the same of the client area, except that under a reparenting
        # window manager both add the client's offset inside the frame to its origin once more.
        left, _, top, _ = self.x11.cardinals(wid, "_NET_FRAME_EXTENTS")
        shifted = {"x": inner_position["x"] + left, "y": inner_position["y"] + top}
        self.assertEqual(self.x11.xdotool_geometry(wid), (shifted, inner_size), "xdotool " + when)
        self.assertEqual(self.x11.wmctrl_geometry(wid), (shifted, inner_size), "wmctrl " + when)
        # The web view fills the client area.
        view_position, view_size = self.calls("host:webview.position", "host:webview.size")
        self.assertEqual((view_position, view_size), ({"x": 0, "y": 0}, inner_size), "web view " + when)
        return inner_position, inner_size, outer_position

    def test_geometry_follows_moves_resizes_and_toggle_maximize(self):
        shell, wid = self.start()
        _, first_size, _ = self.assert_geometry_agrees(wid, "at start")

        # Both tools place the frame's corner where they are told.
        self.x11.run("wmctrl", "-i", "-r", str(wid), "-e", "0,150,120,900,640")
        self.settle(lambda: self.x11.client_geometry(wid), lambda g: g[1] == {"width": 900, "height": 640})
        moved_position, _, outer = self.assert_geometry_agrees(wid, "after wmctrl -e")
        self.assertEqual(outer, {"x": 150, "y": 120})

        self.x11.run("xdotool", "windowmove", str(wid), "333", "222")
        self.settle(lambda: self.x11.client_geometry(wid), lambda g: g[0] != moved_position)
        self.x11.run("xdotool", "windowsize", str(wid), "700", "700")
        self.settle(lambda: self.x11.client_geometry(wid), lambda g: g[1] == {"width": 700, "height": 700})
        restored_position, restored_size, outer = self.assert_geometry_agrees(wid, "after xdotool")
        self.assertEqual(outer, {"x": 333, "y": 222})
        self.assertNotEqual(restored_position, moved_position)

        # Maximized through the page, then back to exactly where it was.
        maximized_state = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
        self.assertEqual(self.calls("host:window.toggle_maximize"), [None])
        self.settle(lambda: self.x11.atoms(wid, "_NET_WM_STATE") >= maximized_state, lambda m: m)
        self.settle(lambda: self.x11.client_geometry(wid))
        self.assert_agree(lambda: self.window("is_maximized")["is_maximized"], lambda: True, "maximized")
        _, maximized_size, _ = self.assert_geometry_agrees(wid, "maximized")
        self.assertGreater(maximized_size["width"], restored_size["width"])
        work = monitors_from_randr(self.display.name)[0]["workArea"]
        self.assertEqual(self.window("outer_size")["outer_size"], work["size"])

        self.assertEqual(self.calls("host:window.toggle_maximize"), [None])
        self.settle(lambda: self.x11.atoms(wid, "_NET_WM_STATE") & maximized_state, lambda m: not m)
        self.settle(lambda: self.x11.client_geometry(wid), lambda g: g[1] == restored_size)
        self.assert_agree(lambda: self.window("is_maximized")["is_maximized"], lambda: False, "restored")
        self.assertEqual(self.assert_geometry_agrees(wid, "restored"),
                         (restored_position, restored_size, {"x": 333, "y": 222}))
        self.assertNotEqual(first_size, maximized_size)
        self.assertEqual(shell.close(), 0)

    def test_monitors_and_the_work_area_left_by_a_panel(self):
        dock = Dock(self.display.name, 40)
        try:
            shell, wid = self.start()
            screens = self.settle(lambda: monitors_from_randr(self.display.name),
                                  lambda ms: ms[0]["workArea"]["position"]["y"] == 40)
            self.assertEqual(len(screens), 1)  # Xvfb has one; the choice among several is a unit test
            expected = [{k: v for k, v in m.items() if k != "primary"} for m in screens]
            self.assert_agree(lambda: self.calls("host:window.available_monitors")[0], lambda: expected,
                              "available monitors")
            [on_screen] = expected
            self.assertEqual(on_screen["workArea"]["size"]["height"], on_screen["size"]["height"] - 40)

            self.assertEqual(self.calls("host:window.primary_monitor", "host:window.current_monitor",
                                        ("host:window.monitor_from_point", {"x": 10, "y": 1079.5}),
                                        ("host:window.monitor_from_point", {"x": 1920, "y": 5}),
                                        ("host:window.monitor_from_point", {"x": -1, "y": 5})),
                             [on_screen, on_screen, on_screen, None, None])
            self.assertEqual(self.window("scale_factor")["scale_factor"], 1.0)
            self.assertEqual(shell.close(), 0)
        finally:
            dock.close()

    def test_focus_flags_and_cursor_agree_with_the_window_manager(self):
        shell, wid = self.start()
        self.settle(self.x11.active_window, lambda w: w == wid)
        flags = self.window(*FLAGS)
        allowed = self.x11.atoms(wid, "_NET_WM_ALLOWED_ACTIONS")
        state = self.x11.atoms(wid, "_NET_WM_STATE")
        self.assertEqual(flags, {
            "is_focused": True,
            "is_visible": self.x11.run("xwininfo", "-id", str(wid)).count("IsViewable") == 1,
            "is_decorated": self.x11.cardinals(wid, "_NET_FRAME_EXTENTS")[2] > 0,
            "is_resizable": "_NET_WM_ACTION_RESIZE" in allowed,
            "is_closable": "_NET_WM_ACTION_CLOSE" in allowed,
            "is_maximizable": "_NET_WM_ACTION_MAXIMIZE_HORZ" in allowed,
            "is_minimizable": "_NET_WM_ACTION_MINIMIZE" in allowed,
            "is_maximized": "_NET_WM_STATE_MAXIMIZED_HORZ" in state,
            "is_minimized": "_NET_WM_STATE_HIDDEN" in state,
            "is_fullscreen": "_NET_WM_STATE_FULLSCREEN" in state,
            "is_enabled": True,
            "is_always_on_top": "_NET_WM_STATE_ABOVE" in state,
            "is_on_all_workspaces": "_NET_WM_STATE_STICKY" in state,
            "is_skip_taskbar": "_NET_WM_STATE_SKIP_TASKBAR" in state,
        })
        self.assertEqual(flags["is_visible"], True)
        self.assertEqual(flags["is_resizable"], True)

        # The window manager puts it above the others: the page sees that. (Openbox ignores
        # requests to make a window sticky, so "on all workspaces" is only compared above.)
        self.x11.run("wmctrl", "-i", "-r", str(wid), "-b", "add,above")
        self.settle(lambda: self.x11.atoms(wid, "_NET_WM_STATE"), lambda s: "_NET_WM_STATE_ABOVE" in s)
        self.assert_agree(lambda: self.window("is_always_on_top")["is_always_on_top"], lambda: True, "above")
        self.x11.run("wmctrl", "-i", "-r", str(wid), "-b", "remove,above")
        self.settle(lambda: self.x11.atoms(wid, "_NET_WM_STATE"), lambda s: "_NET_WM_STATE_ABOVE" not in s)
        self.assert_agree(lambda: self.window("is_always_on_top")["is_always_on_top"], lambda: False, "not above")

        # Another window takes the focus, then ours gets it back.
        d = xdisplay.Display(self.display.name)
        try:
            screen = d.screen()
            intruder = screen.root.create_window(500, 500, 200, 100, 0, screen.root_depth, X.InputOutput,
                                                 X.CopyFromParent, background_pixel=screen.white_pixel)
            intruder.set_wm_name("Intruder")
            intruder.map()
            d.sync()
            other = self.settle(lambda: self.x11.window_id("Intruder"), lambda w: w is not None)
            self.x11.run("wmctrl", "-i", "-a", str(other))
            self.settle(self.x11.active_window, lambda w: w == other)
            self.assert_agree(lambda: self.window("is_focused")["is_focused"], lambda: False, "focus elsewhere")
            self.x11.run("wmctrl", "-i", "-a", str(wid))
            self.settle(self.x11.active_window, lambda w: w == wid)
            self.assert_agree(lambda: self.window("is_focused")["is_focused"], lambda: True, "focus back")
            intruder.destroy()
            d.sync()
        finally:
            d.close()

        for x, y in ((17, 23), (1500, 900)):
            self.x11.run("xdotool", "mousemove", str(x), str(y))
            self.assertEqual(self.x11.mouse(), {"x": x, "y": y})
            self.assert_agree(lambda: self.window("cursor_position")["cursor_position"], self.x11.mouse,
                              "cursor at %d,%d" % (x, y))
        self.assertEqual(shell.close(), 0)

    def test_lists_theme_title_and_refusals(self):
        shell, wid = self.start()
        self.assertEqual(self.calls("host:window.get_all", "host:webview.get_all", "host:window.title",
                                    ("host:window.title", {"label": "main"}),
                                    ("host:window.title", {"label": "nope"}),
                                    "host:window.theme",
                                    ("host:window.monitor_from_point", {"x": 1})),
                         [["main"], [{"label": "main", "windowLabel": "main"}], "Quarnel", "Quarnel",
                          {"rejected": "window nope not found"}, "light",
                          {"rejected": "y is required"}])
        self.assertEqual(shell.close(), 0)

        # GTK reads the user's settings file: asking applications for dark makes the page see dark.
        settings = os.path.join(self.home, "config", "gtk-3.0", "settings.ini")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        self.forget_steps()
        shell, wid = self.start()
        self.assertEqual(self.calls("host:window.theme"), ["dark"])
        self.assertEqual(shell.close(), 0)

    def test_toggle_devtools_docks_and_closes_the_inspector(self):
        shell, wid = self.start()
        [size] = self.calls("host:webview.size")
        # The inspector docks inside the window: the page's viewport shrinks while it is open.
        for round in range(2):
            self.server.clear_reports()
            self.assertEqual(self.calls("host:webview.toggle_devtools"), [None])
            self.server.wait_for(lambda r: r.get("viewport", [0, size["height"]])[1] < size["height"] - 100,
                                 what="viewport shrunk by the inspector")
            self.assertEqual(self.calls("host:webview.toggle_devtools"), [None])
            self.server.wait_for(lambda r: r.get("viewport") == [size["width"], size["height"]],
                                 what="viewport back to the whole web view")
        self.assertEqual(self.x11.titles(), ["Quarnel"])
        self.assertEqual(shell.close(), 0)

    def test_developer_tools_are_the_page_they_were_asked_for_only(self):
        # The first page opens the inspector; once it is docked the page goes to the next.
        self.server.put(PRODUCTION, "index.html", page("""
            var full = innerHeight, shown = false;
            addEventListener('resize', function () {
              if (shown || innerHeight >= full - 100) return;
              shown = true;
              report({inspector: 'open'});
              location.replace('/next.html');
            });
            addEventListener('load', function () { window.__hostInternals.invoke('host:webview.toggle_devtools'); });
        """))
        # The next page's context menu, chosen from the keyboard: its last entry inspects the
        # element where developer tools are on; otherwise it is Reload.
        self.server.put(PRODUCTION, "next.html", page("""
            var loads = Number(sessionStorage.getItem('loads') || 0) + 1;
            sessionStorage.setItem('loads', loads);
            function tell() { report({next: loads, height: innerHeight}); }
            addEventListener('resize', tell);
            addEventListener('load', tell);
        """))
        shell = self.launch()
        self.server.wait_for(lambda r: r.get("inspector") == "open", what="the inspector")
        # The page the inspector was opened for is gone, and the inspector with it.
        full = self.server.wait_for(lambda r: r.get("next") == 1 and r["height"] == 800,
                                    what="the next page without the inspector")
        self.server.clear_reports()
        wid = self.x11.window_id()
        self.x11.run("xdotool", "windowactivate", "--sync", str(wid))
        shown = lambda: len(self.x11.run("xdotool", "search", "--onlyvisible", "--pid",
                                         str(shell.proc.pid)).split())
        before = shown()
        self.x11.run("xdotool", "mousemove", "--window", str(wid), "300", "300", "click", "3")
        deadline = time.monotonic() + WAIT
        while shown() == before:
            self.assertLess(time.monotonic(), deadline, "no context menu")
            time.sleep(0.05)
        self.x11.run("xdotool", "key", "Up", "Return")
        outcome = self.server.wait_for(lambda r: r.get("next") == 2 or r.get("height", 800) < 700,
                                       what="the context menu's last entry")
        self.assertEqual(outcome, {"next": 2, "height": full["height"]})
        self.assertEqual(self.x11.titles(), ["Quarnel"])
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
