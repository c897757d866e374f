"""The window's size and position survive a restart."""
import json
import os
import threading
import time
import unittest

from Xlib import X, display as xdisplay

from harness import PRODUCTION, E2ETestCase, page


def record(width, height, x, y, prev_x, prev_y, maximized=False):
    return {"width": width, "height": height, "x": x, "y": y, "prev_x": prev_x, "prev_y": prev_y,
            "maximized": maximized, "visible": True, "decorated": True, "fullscreen": False}


class FrameWatcher:
    """Records where each top-level window of the display is whenever it is mapped or moved."""

    def __init__(self, display_name):
        self.display = xdisplay.Display(display_name)
        self.display.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.sync()
        self.position = {}  # window id -> last known (x, y)
        self.history = {}   # window id -> positions while mapped, starting with where it was mapped
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            while self.display.pending_events():
                e = self.display.next_event()
                if e.type in (X.CreateNotify, X.ConfigureNotify):
                    self.position[e.window.id] = (e.x, e.y)
                    if e.window.id in self.history:
                        self.history[e.window.id].append((e.x, e.y))
                elif e.type == X.MapNotify and e.window.id in self.position:
                    self.history.setdefault(e.window.id, []).append(self.position[e.window.id])
            time.sleep(0.01)

    def frame_of(self, title):
        """The top-level window (the window manager's frame) that holds the window with the title."""
        root = self.display.screen().root
        for top in root.query_tree().children:
            stack = [top]
            while stack:
                w = stack.pop()
                if w.get_wm_name() == title:
                    return top.id
                stack.extend(w.query_tree().children)
        return None

    def close(self):
        self.stop = True
        self.thread.join()
        self.display.close()


def written_form(records):
    """The bytes the shell itself writes: two-space indentation, no line break at the end."""
    return json.dumps(records, indent=2)

SIZE_PAGE = page("""
    report({size: [innerWidth, innerHeight]});
    addEventListener('resize', function () { report({resized: [innerWidth, innerHeight]}); });
""")


class WindowStateTest(E2ETestCase):
    def state_file(self):
        return os.path.join(self.home, "config", "app.quarnel", ".window-state.json")

    def test_first_start_saves_the_last_geometry_and_the_next_start_restores_it(self):
        self.server.put(PRODUCTION, "index.html", SIZE_PAGE)
        shell = self.launch()
        self.assertEqual(self.server.wait_for(lambda r: "size" in r)["size"], [1280, 800])
        shell.wmctrl("-r", "Quarnel", "-e", "0,200,150,1000,700")
        self.server.wait_for(lambda r: r.get("resized") == [1000, 700])
        self.assertEqual(shell.close(), 0)

        with open(self.state_file()) as f:
            text = f.read()
        self.assertFalse(text.endswith("\n"))
        saved = json.loads(text)
        self.assertEqual(list(saved), ["main"])
        record = saved["main"]
        self.assertEqual(list(record), ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible",
                                        "decorated", "fullscreen"])
        self.assertEqual((record["width"], record["height"]), (1000, 700))
        self.assertEqual((record["maximized"], record["visible"], record["fullscreen"]), (False, True, False))

        self.server.clear_reports()
        shell = self.launch()
        self.assertEqual(self.server.wait_for(lambda r: "size" in r)["size"], [1000, 700])
        self.assertEqual(shell.close(), 0)
        with open(self.state_file()) as f:
            again = json.load(f)["main"]
        self.assertEqual((again["width"], again["height"], again["x"], again["y"]),
                         (record["width"], record["height"], record["x"], record["y"]))

    def prepare(self, main):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "w") as f:
            f.write(written_form({"main": main}))

    def saved(self):
        with open(self.state_file()) as f:
            return json.load(f)["main"]

    def run_until_shown(self, size):
        """Starts the shell and waits until the page has seen the given inner size."""
        self.server.clear_reports()
        shell = self.launch()
        self.server.wait_for(lambda r: r.get("size") == size or r.get("resized") == size,
                             what="page size %r" % (size,))
        return shell

    def test_size_and_position_survive_three_restarts_unchanged(self):
        self.server.put(PRODUCTION, "index.html", SIZE_PAGE)
        self.prepare(record(900, 700, 200, 150, 10, 20))
        with open(self.state_file()) as f:
            prepared = f.read()
        for run in range(3):
            shell = self.run_until_shown([900, 700])
            self.assertEqual(shell.close(), 0)
            with open(self.state_file()) as f:
                self.assertEqual(f.read(), prepared, "after run %d" % (run + 1))

    def test_the_window_appears_where_it_was_and_never_jumps(self):
        self.server.put(PRODUCTION, "index.html", SIZE_PAGE)
        self.prepare(record(900, 700, 200, 150, 10, 20))
        watcher = FrameWatcher(self.display.name)
        try:
            shell = self.run_until_shown([900, 700])
            frame = watcher.frame_of("Quarnel")
            self.assertIsNotNone(frame)
            self.assertEqual(shell.close(), 0)
        finally:
            watcher.close()
        self.assertEqual(set(watcher.history[frame]), {(200, 150)}, watcher.history[frame])

    def test_a_position_on_no_monitor_is_not_applied_but_the_size_is(self):
        self.server.put(PRODUCTION, "index.html", SIZE_PAGE)
        self.prepare(record(900, 700, 5000, 4000, 10, 20))
        shell = self.run_until_shown([900, 700])
        self.assertEqual(shell.close(), 0)
        saved = self.saved()
        self.assertEqual((saved["width"], saved["height"]), (900, 700))
        self.assertLess(saved["x"], 1920)
        self.assertLess(saved["y"], 1080)

    def test_a_maximized_window_keeps_the_size_and_position_it_returns_to(self):
        self.server.put(PRODUCTION, "index.html", SIZE_PAGE)
        self.prepare(record(900, 700, 200, 150, 300, 200, maximized=True))
        shell = self.launch()
        self.server.wait_for(lambda r: (r.get("size") or r.get("resized") or [0])[0] > 1800,
                             what="maximized page")
        self.assertEqual(shell.close(), 0)
        saved = self.saved()
        self.assertEqual(saved["maximized"], True)
        self.assertEqual((saved["width"], saved["height"], saved["prev_x"], saved["prev_y"]),
                         (900, 700, 300, 200))

        # Un-maximized, it returns to exactly that rectangle.
        self.server.clear_reports()
        shell = self.launch()
        self.server.wait_for(lambda r: (r.get("size") or r.get("resized") or [0])[0] > 1800,
                             what="maximized page")
        shell.wmctrl("-r", "Quarnel", "-b", "remove,maximized_vert,maximized_horz")
        self.server.wait_for(lambda r: r.get("resized") == [900, 700], what="un-maximized page")
        self.assertEqual(shell.close(), 0)
        saved = self.saved()
        self.assertEqual((saved["width"], saved["height"], saved["x"], saved["y"], saved["maximized"]),
                         (900, 700, 300, 200, False))

    def test_a_move_and_resize_while_running_are_recorded(self):
        self.server.put(PRODUCTION, "index.html", SIZE_PAGE)
        self.prepare(record(900, 700, 200, 150, 10, 20))
        shell = self.run_until_shown([900, 700])
        shell.wmctrl("-r", "Quarnel", "-e", "0,400,300,1000,660")
        self.server.wait_for(lambda r: r.get("resized") == [1000, 660])
        self.assertEqual(shell.close(), 0)
        saved = self.saved()
        self.assertEqual((saved["width"], saved["height"]), (1000, 660))
        self.assertEqual((saved["prev_x"], saved["prev_y"]), (200, 150))
        self.assertNotEqual((saved["x"], saved["y"]), (200, 150))

    def test_a_killed_shell_leaves_the_previous_file_as_it_was(self):
        self.server.put(PRODUCTION, "index.html", SIZE_PAGE)
        self.prepare(record(900, 700, 200, 150, 10, 20))
        with open(self.state_file(), "rb") as f:
            prepared = f.read()
        shell = self.run_until_shown([900, 700])
        shell.wmctrl("-r", "Quarnel", "-e", "0,400,300,1000,660")
        self.server.wait_for(lambda r: r.get("resized") == [1000, 660])
        shell.kill()
        with open(self.state_file(), "rb") as f:
            self.assertEqual(f.read(), prepared)
        self.assertEqual(os.listdir(os.path.dirname(self.state_file())), [".window-state.json"])

    def test_a_file_missing_a_field_is_ignored_as_a_whole(self):
        self.server.put(PRODUCTION, "index.html", SIZE_PAGE)
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "w") as f:
            json.dump({"main": {"width": 700, "height": 700, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
                                "maximized": False, "visible": True, "decorated": True}}, f)
        shell = self.launch()
        self.assertEqual(self.server.wait_for(lambda r: "size" in r)["size"], [1280, 800])
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
