"""quarnel.exe with the WebView2 double under Wine: start-up to the first document, a page call
answered, the window closed with exit code 0; a failed version query gives exit code 101.

Needs QUARNEL_WIN_SHELL (quarnel.exe), QUARNEL_WEBVIEW2_DOUBLE_DLL (the double's
WebView2Loader.dll), QUARNEL_WINE (the wine64 program) and an X display (DISPLAY). Uses the Wine
prefix named by WINEPREFIX, or makes a throw-away one.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from double import Shell  # noqa: E402

SHELL = os.environ["QUARNEL_WIN_SHELL"]
DLL = os.environ["QUARNEL_WEBVIEW2_DOUBLE_DLL"]
WINE = os.environ["QUARNEL_WINE"]
# The windows-test preset's production origin; nothing needs to listen there.
ORIGIN = "https://localhost:47443"
START = 120  # seconds: a cold Wine prefix is slow to start the first program
ERROR_FILE_NOT_FOUND_HRESULT = 0x80070002


class DoubleSmokeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise RuntimeError("Wine makes windows only on an X display: set DISPLAY")
        cls.own_prefix = None
        cls.prefix = os.environ.get("WINEPREFIX")
        if not cls.prefix:
            cls.own_prefix = tempfile.mkdtemp(prefix="quarnel-wine-")
            cls.prefix = cls.own_prefix
            subprocess.run([WINE, "wineboot", "-i"], env=dict(os.environ, WINEPREFIX=cls.prefix,
                                                             WINEDEBUG="-all"),
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        users = os.path.join(cls.prefix, "drive_c", "users")
        user = next(u for u in sorted(os.listdir(users)) if u != "Public")
        profile = os.path.join(users, user)
        cls.own_places = [os.path.join(profile, "AppData", "Roaming", "app.quarnel"),
                          os.path.join(profile, "AppData", "Local", "app.quarnel")]

    @classmethod
    def tearDownClass(cls):
        if cls.own_prefix:
            subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"],
                           env=dict(os.environ, WINEPREFIX=cls.prefix), check=False)
            shutil.rmtree(cls.own_prefix, ignore_errors=True)

    def setUp(self):
        for place in self.own_places:
            shutil.rmtree(place, ignore_errors=True)

    tearDown = setUp

    def shell(self, **options):
        return Shell(WINE, SHELL, DLL, prefix=self.prefix, **options)

    def test_a_page_call_resolves_and_closing_the_window_exits_0(self):
        with self.shell(dev_url=ORIGIN + "/") as shell:
            document = shell.wait_for("document", START)
            self.assertEqual(document["uri"], ORIGIN + "/")
            self.assertFalse(document["errorPage"])
            # The shell's document-created scripts were in place for its first document.
            added = [report["id"] for report in shell.reports("added-script")]
            self.assertTrue(added)
            self.assertEqual(document["scripts"], added)

            reply = shell.page_call("get_version_info")
            self.assertTrue(reply["ok"], reply)
            self.assertEqual(reply["document"], document["number"])
            info = json.loads(reply["text"])
            self.assertIsInstance(info, dict)
            self.assertIs(info["ok"], True)

            self.assertEqual(shell.stop(), 0, shell.stderr_text())
            shell.wait_for("closed", START)
            session = shell.session()
            shell.wait_for(lambda report: session.ended or report["event"] == "released", START)
            self.assertEqual(shell.reports("handler-still-held"), [])
            self.assertEqual(shell.reports("handler-never-released"), [])

    def test_a_failed_version_query_exits_101(self):
        with self.shell(dev_url=ORIGIN + "/",
                        fail={"version": ERROR_FILE_NOT_FOUND_HRESULT}) as shell:
            self.assertEqual(shell.wait_exit(START), 101, shell.stderr_text())
            self.assertTrue(shell.reports("version-query"))
            self.assertEqual(shell.reports("environment"), [])
            self.assertIn("Microsoft Edge WebView2 Runtime", shell.stderr_text())


if __name__ == "__main__":
    unittest.main()
