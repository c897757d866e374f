"""What the Windows end-to-end tests share: the real quarnel.exe under Wine, with the WebView2 test
double as its web view, started and stopped by ShellTest.

Needs QUARNEL_WIN_SHELL (quarnel.exe), QUARNEL_WEBVIEW2_DOUBLE_DLL (the double), QUARNEL_WINTOOL
(tests/windows/tools/wintool.exe), QUARNEL_WINE (wine64) and WINEPREFIX; a DISPLAY for Wine's
windows. The test build's production origin is https://localhost:47443 and its beta origin
https://beta.localhost:47443.
"""
import glob
import json
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "webview2_double"))
from double import Shell  # noqa: E402

WINE = os.environ["QUARNEL_WINE"]
EXE = os.environ["QUARNEL_WIN_SHELL"]
DLL = os.environ["QUARNEL_WEBVIEW2_DOUBLE_DLL"]
WINTOOL = os.environ["QUARNEL_WINTOOL"]
PREFIX = os.environ["WINEPREFIX"]

PRODUCTION = "https://localhost:47443"
BETA = "https://beta.localhost:47443"
MISSING_RUNTIME = "Quarnel needs the Microsoft Edge WebView2 Runtime"
IDENTIFIER = "app.quarnel"


def user_folder(*parts):
    found = glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", *parts))
    found = [f for f in found if "/Public/" not in f]
    return found[0] if found else None


def roaming_app_folder():
    roaming = user_folder("AppData", "Roaming")
    return os.path.join(roaming, IDENTIFIER)


def wintool(*args, timeout=30):
    return subprocess.run([WINE, WINTOOL, *args], env=dict(os.environ, WINEDEBUG="-all"),
                          capture_output=True, text=True, timeout=timeout)


class UrlRecorder:
    """Stands in for the browser and the mail program: Wine's ShellExecute hands http(s) and
    mailto to a script that writes down what it was given."""

    def __init__(self):
        self.record = tempfile.NamedTemporaryFile(prefix="quarnel-opened-", delete=False).name
        self.program = self.record + ".sh"
        with open(self.program, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> {self.record}\n')
        os.chmod(self.program, stat.S_IRWXU)
        for value in ("Browsers", "Mailers"):
            subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", value,
                            "/d", self.program, "/f"], env=dict(os.environ, WINEDEBUG="-all"),
                           capture_output=True, check=True)

    def clear(self):
        open(self.record, "w").close()

    def opened(self, expected_count, timeout=20):
        """What was handed over, once there are `expected_count` of them or time is up."""
        deadline = time.monotonic() + timeout
        while True:
            with open(self.record) as f:
                lines = [line.strip() for line in f if line.strip()]
            if len(lines) >= expected_count or time.monotonic() > deadline:
                return lines
            time.sleep(0.2)

    def remove(self):
        for path in (self.record, self.program):
            os.remove(path)


def write_window_state(**main):
    """Saves the main window's state as the shell keeps it; returns the app's folder."""
    folder = roaming_app_folder()
    os.makedirs(folder, exist_ok=True)
    record = dict({"prev_x": 0, "prev_y": 0, "maximized": False, "visible": True,
                   "decorated": True, "fullscreen": False}, **main)
    with open(os.path.join(folder, ".window-state.json"), "w") as f:
        json.dump({"main": record}, f)
    return folder


def wintool_until(settled, *args, timeout=20):
    """Runs wintool until settled(result) holds, at most `timeout` seconds; the last result."""
    deadline = time.monotonic() + timeout
    result = wintool(*args)
    while not settled(result) and time.monotonic() < deadline:
        time.sleep(0.2)
        result = wintool(*args)
    return result


def clear_app_files():
    for name in ("channel.json", ".window-state.json"):
        path = os.path.join(roaming_app_folder(), name)
        if os.path.exists(path):
            os.remove(path)


class ShellTest(unittest.TestCase):
    def launch(self, dev_url=PRODUCTION + "/", **options):
        shell = Shell(WINE, EXE, DLL, prefix=PREFIX, dev_url=dev_url, **options)
        self.addCleanup(shell.close)
        return shell

    def started(self, dev_url=PRODUCTION + "/", **options):
        shell = self.launch(dev_url, **options)
        shell.wait_for("document")
        return shell

    def setUp(self):
        clear_app_files()
