"""The window's size and position survive a restart."""
import json
import os
import unittest

from harness import PRODUCTION, E2ETestCase, page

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
