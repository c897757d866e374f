"""The real quarnel.exe under Wine: start-up, from the start address to a runtime that is missing
or fails.

Run by CTest with the variables shell_case.py names.
"""
import os
import subprocess
import tempfile
import unittest

from shell_case import (BETA, DLL, EXE, MISSING_RUNTIME, PRODUCTION, WINE, ShellTest,
                        clear_app_files, roaming_app_folder, wintool)


class StartupTest(ShellTest):
    def test_one_page_script_is_in_place_before_the_first_navigation(self):
        shell = self.started()
        kinds = [r["event"] for r in shell.reports()]
        added = [r for r in shell.reports("added-script")]
        self.assertEqual(len(added), 1, kinds)
        # In force only once WebView2 has called its completion handler.
        self.assertLess(kinds.index("script-in-force"), kinds.index("navigate"))
        self.assertIn("__hostInternals", added[0]["text"])
        self.assertIn("quarnelWindows", added[0]["text"])
        self.assertIn("window === window.top", added[0]["text"])
        self.assertEqual(shell.reports("navigate")[0]["uri"], PRODUCTION + "/")
        self.assertEqual(shell.stop(), 0)

    def test_start_address_from_the_channel_file_and_from_the_development_variable(self):
        folder = roaming_app_folder()
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "channel.json"), "w") as f:
            f.write('{"channel":"beta"}')
        shell = self.started(dev_url=None)
        self.assertEqual(shell.reports("navigate")[0]["uri"], BETA + "/")
        self.assertEqual(shell.stop(), 0)

        # A development address outside the app's origins is the shell's own navigation: it
        # loads, rather than being sent to the browser and leaving a blank window.
        clear_app_files()
        shell = self.started(dev_url="http://127.0.0.1:5173/app")
        document = shell.wait_for("document")
        self.assertEqual(document["uri"], "http://127.0.0.1:5173/app")
        starting = shell.wait_for("navigation-starting")
        self.assertFalse(starting.get("cancel"), starting)
        self.assertEqual(shell.stop(), 0)

    def test_an_invalid_start_address_ends_start_up(self):
        shell = self.launch(dev_url="not a url")
        self.assertEqual(shell.wait_exit(), 101)
        self.assertIn("invalid startup URL: ", shell.stderr_text())
        self.assertEqual(shell.reports("navigate") if shell.sessions else [], [])

    def test_missing_or_failing_runtime(self):
        cases = [
            ({"version": 0x80070002}, MISSING_RUNTIME),
            ({"version": 0x8007064E}, MISSING_RUNTIME),  # uninstalled
            ({"version": 0x80004005}, "cannot find the WebView2 runtime's version"),
            ({"environment": 0x80070002}, MISSING_RUNTIME),
            ({"environment-completed": 0x8007064E}, MISSING_RUNTIME),
            ({"environment-completed": 0x80004005}, "cannot start the WebView2 runtime"),
            ({"controller": 0x80004005}, "cannot create the web view"),
            ({"controller-completed": 0x8007000E}, "cannot create the web view"),
        ]
        for fail, message in cases:
            with self.subTest(fail=fail):
                shell = self.launch(fail=fail)
                self.assertEqual(shell.wait_exit(), 101)
                self.assertIn("error while running Quarnel app shell: ", shell.stderr_text())
                self.assertIn(message, shell.stderr_text())
                shell.close()

    def test_a_fatal_error_is_shown_to_the_person(self):
        # The harness asks for no dialogs; a person's run doesn't.
        environment = dict(os.environ, WINEDEBUG="-all", QUARNEL_DEV_URL="not a url")
        environment.pop("QUARNEL_TEST_NO_DIALOGS", None)
        folder = tempfile.mkdtemp(prefix="quarnel-fatal-")
        exe = os.path.join(folder, "quarnel.exe")
        subprocess.run(["cp", EXE, exe], check=True)
        subprocess.run(["cp", DLL, os.path.join(folder, "WebView2Loader.dll")], check=True)
        process = subprocess.Popen([WINE, exe], env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        box = wintool("dialog", "30", timeout=60)
        self.assertEqual(box.returncode, 0, "no message box appeared")
        self.assertIn("invalid startup URL", box.stdout)
        self.assertEqual(process.wait(timeout=60), 101)


if __name__ == "__main__":
    unittest.main()
