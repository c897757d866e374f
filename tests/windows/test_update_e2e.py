"""The self-update path with the real shell under Wine, from the page's call to the newer shell.

An installed quarnel.exe (this build, with the WebView2 test double as its loader) shows a
production page; the page calls install_update; the shell downloads the newer setup program
over WinHTTP from a loopback HTTPS server, checks its digest and signature and starts it with
/S; the setup program closes the running shell through WM_CLOSE (it saves its window state and
exits 0), installs the newer build and starts it; the double sees a new session from the
installed quarnel.exe, whose version report names the newer version. An unsigned setup program
is reported to the page instead, and nothing starts; closing the shell in the middle of a
download ends it with exit code 0 and no installer left behind.

Needs QUARNEL_WIN_SHELL, QUARNEL_WEBVIEW2_DOUBLE_DLL, QUARNEL_WINE, QUARNEL_UPDATE_SETUP_OLD and
QUARNEL_UPDATE_SETUP_NEW (setup programs of this build and of the newer test build, both with
the double), QUARNEL_NEXT_SHELL (the newer quarnel.exe), QUARNEL_NEXT_VERSION,
QUARNEL_TEST_CA_DIR, WINEPREFIX and a DISPLAY.
"""
import glob
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "webview2_double"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "support"))
from double import Shell  # noqa: E402
from loopback_https import LoopbackHttpsServer, folder_handler, tls_context  # noqa: E402

WINE = os.environ["QUARNEL_WINE"]
EXE = os.environ["QUARNEL_WIN_SHELL"]
DLL = os.environ["QUARNEL_WEBVIEW2_DOUBLE_DLL"]
PREFIX = os.environ["WINEPREFIX"]
SETUP_OLD = os.environ["QUARNEL_UPDATE_SETUP_OLD"]
SETUP_NEW = os.environ["QUARNEL_UPDATE_SETUP_NEW"]
NEXT_SHELL = os.environ["QUARNEL_NEXT_SHELL"]
NEXT_VERSION = os.environ["QUARNEL_NEXT_VERSION"]
CA_DIR = os.environ["QUARNEL_TEST_CA_DIR"]

PRODUCTION = "https://localhost:47443"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quarnel"
# A cold prefix is slow to start its first program, and the machine may be busy.
PATIENCE_S = 180


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def packed_shell(setup, built):
    """The quarnel.exe the setup program installs: the signed copy when the build signs."""
    signed = f"{setup}.signed-shell/quarnel.exe"
    return signed if os.path.exists(signed) else built


def user_folder(*parts):
    found = [f for f in glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", *parts))
             if "/Public/" not in f]
    return found[0]


def wine_env():
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    # winemenubuilder would put the Start-menu shortcut into the real desktop's menus.
    env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    return env


def uninstall_key():
    result = subprocess.run([WINE, "reg", "query", UNINSTALL_KEY], env=wine_env(),
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2]
    return values


def https_server(handler):
    """A loopback HTTPS server on any free port with the test certificate."""
    return LoopbackHttpsServer(handler, tls_context(os.path.join(CA_DIR, "server.pem"),
                                                    os.path.join(CA_DIR, "server.key")))


class TrickleHandler(http.server.BaseHTTPRequestHandler):
    """Announces 10 MB and sends a kilobyte now and then, until the client hangs up."""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(10_000_000))
        self.end_headers()
        try:
            while True:
                self.wfile.write(b"x" * 1024)
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class UpdateEndToEndTest(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.fail("Wine makes windows only on an X display: set DISPLAY")
        self.local = user_folder("AppData", "Local")
        self.roaming = user_folder("AppData", "Roaming")
        self.install_dir = os.path.join(self.local, "Programs", "Quarnel")
        self.state_file = os.path.join(self.roaming, "app.quarnel", ".window-state.json")
        self.clean()
        self.addCleanup(self.clean)

    def clean(self):
        subprocess.run([WINE, "reg", "delete", UNINSTALL_KEY, "/f"], env=wine_env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        for path in (self.install_dir, os.path.join(self.roaming, "app.quarnel"),
                     os.path.join(self.local, "app.quarnel")):
            shutil.rmtree(path, ignore_errors=True)

    def test_the_page_updates_the_running_shell_to_the_newer_build(self):
        subprocess.run([WINE, SETUP_OLD, "/S"], env=wine_env(), check=True, timeout=PATIENCE_S)
        self.assertEqual(digest(os.path.join(self.install_dir, "quarnel.exe")),
                         digest(packed_shell(SETUP_OLD, EXE)))

        with https_server(folder_handler(os.path.dirname(SETUP_NEW))) as server:
            # The same build as the installed one. It runs from a folder on Wine's Z: drive: the
            # test build names its test authority by a Unix path, which Wine resolves on the
            # current drive. The setup program finds it by its window class all the same.
            shell = Shell(WINE, EXE, DLL, prefix=PREFIX, dev_url=PRODUCTION + "/",
                          env=wine_env())
            self.addCleanup(shell.close)
            old = shell.session(timeout=PATIENCE_S)
            shell.wait_for("document", PATIENCE_S, session=old, uri=PRODUCTION + "/")

            # The installer is on the production host (any port), as the page names it.
            url = f"https://localhost:{server.port}/{os.path.basename(SETUP_NEW)}"
            reply = shell.page_call("install_update",
                                    {"exeUrl": url, "expectedSha256": digest(SETUP_NEW)},
                                    session=old)
            self.assertTrue(reply["ok"], reply)
            self.assertEqual(json.loads(reply["text"]), {"ok": True, "status": "started"})

            # The setup program closes the running shell as a person would: it exits 0.
            self.assertEqual(shell.wait_exit(PATIENCE_S), 0, shell.stderr_text())
        scripts = [r["text"] for r in shell.reports("executed-script", session=old)]
        self.assertIn("window.__quarnelDownloadProgress&&window.__quarnelDownloadProgress(100)",
                      scripts)
        self.assertFalse([s for s in scripts if "__quarnelUpdateError" in s], scripts)
        self.assertTrue(os.path.isfile(self.state_file), "the closed shell saved no window state")

        # The newer build, installed and started by the setup program.
        new = shell.session(1, timeout=PATIENCE_S)
        self.assertTrue(new.hello["exe"].lower().endswith(r"\programs\quarnel\quarnel.exe"),
                        new.hello)
        shell.wait_for("document", PATIENCE_S, session=new, uri=PRODUCTION + "/")
        report = json.loads(shell.page_call("get_version_info", session=new)["text"])
        self.assertEqual(report["versionName"], NEXT_VERSION)
        self.assertEqual(digest(os.path.join(self.install_dir, "quarnel.exe")),
                         digest(packed_shell(SETUP_NEW, NEXT_SHELL)))
        self.assertEqual((uninstall_key() or {}).get("DisplayVersion"), NEXT_VERSION)

        # The newer shell closes as usual; its session ends with it.
        shell.call("close-window", session=new)
        shell.wait_for("released", PATIENCE_S, session=new)

    def test_an_unsigned_installer_is_reported_to_the_page_and_nothing_starts(self):
        unsigned = SETUP_NEW + ".unsigned"
        if not os.path.exists(unsigned):
            self.skipTest("this build signs nothing")
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(unsigned, os.path.join(folder, "quarnel-setup.exe"))
            with https_server(folder_handler(folder)) as server:
                shell = Shell(WINE, EXE, DLL, prefix=PREFIX, dev_url=PRODUCTION + "/",
                              env=wine_env())
                self.addCleanup(shell.close)
                shell.wait_for("document", PATIENCE_S, uri=PRODUCTION + "/")
                reply = shell.page_call(
                    "install_update",
                    {"exeUrl": f"https://localhost:{server.port}/quarnel-setup.exe",
                     "expectedSha256": digest(unsigned)})
                self.assertEqual(json.loads(reply["text"]), {"ok": True, "status": "started"})
                error = shell.wait_for(lambda r: r.get("event") == "executed-script" and
                                       "__quarnelUpdateError" in r.get("text", ""), PATIENCE_S)
        self.assertEqual(error["text"], "window.__quarnelUpdateError&&window.__quarnelUpdateError("
                                        "'the installer is not signed: nothing was started')")
        # Nothing was installed, and the shell goes on until it is closed.
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertEqual(shell.stop(PATIENCE_S), 0)
        self.assertEqual(len(shell.sessions), 1)

    def test_closing_the_shell_mid_download_ends_it_with_exit_code_0(self):
        with https_server(TrickleHandler) as server:
            shell = Shell(WINE, EXE, DLL, prefix=PREFIX, dev_url=PRODUCTION + "/",
                          env=wine_env())
            self.addCleanup(shell.close)
            shell.wait_for("document", PATIENCE_S, uri=PRODUCTION + "/")
            reply = shell.page_call("install_update",
                                    {"exeUrl": f"https://localhost:{server.port}/slow.exe",
                                     "expectedSha256": "0" * 64})
            self.assertEqual(json.loads(reply["text"]), {"ok": True, "status": "started"})
            shell.wait_for(lambda r: r.get("event") == "executed-script" and
                           "__quarnelDownloadProgress(" in r.get("text", ""), PATIENCE_S)
            # The worker is stopped and joined on the way out; run() returns.
            self.assertEqual(shell.stop(PATIENCE_S), 0, shell.stderr_text())
        scripts = [r["text"] for r in shell.reports("executed-script")]
        self.assertFalse([s for s in scripts if "__quarnelUpdateError" in s], scripts)
        # The user's temporary folder, wherever this Wine puts it.
        leftovers = [path for temp in ("Temp", os.path.join("AppData", "Local", "Temp"))
                     for path in glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", temp,
                                                        "quarnel-updates", "quarnel-update.exe"))]
        self.assertEqual(leftovers, [])


if __name__ == "__main__":
    unittest.main()
