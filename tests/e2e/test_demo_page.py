"""The demo page in the shell: its panel of host commands fills in, its menu bar and tray icon
are made."""
import os
import shutil
import unittest

from harness import PRODUCTION, E2ETestCase

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "site")


class DemoPageTest(E2ETestCase):
    def test_the_panel_fills_in_and_the_menu_bar_and_tray_icon_are_made(self):
        site = self.server.site(PRODUCTION)
        for name in ("index.html", "quarnel-host.js"):
            shutil.copy(os.path.join(DEMO, name), os.path.join(site, name))
        shell = self.launch()
        panel = self.server.wait_for(lambda r: "panel" in r, what="demo panel")["panel"]
        self.assertGreater(panel["size"]["width"], 0)
        self.assertGreater(panel["size"]["height"], 0)
        self.assertEqual(panel["appData"], os.path.join(self.home, "data", "app.quarnel"))
        # Shown from the home folder, as people write it: no path of this machine on screen.
        self.assertEqual(panel["appDataShown"], "~/data/app.quarnel")
        self.assertEqual(self.server.wait_for(lambda r: "menuBar" in r)["menuBar"], "installed")
        self.assertEqual(self.server.wait_for(lambda r: "tray" in r)["tray"], "quarnel")
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
