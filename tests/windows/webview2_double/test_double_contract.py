"""The double's own contract, seen from a minimal host (contract_host.cpp) under Wine: the UI
thread, completions and events never inside the call that caused them, scripts and messages
around a navigation, and what Close releases.

Needs QUARNEL_CONTRACT_HOST, QUARNEL_WEBVIEW2_DOUBLE_DLL, QUARNEL_WINE and an X display.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from double import Shell  # noqa: E402

HOST = os.environ["QUARNEL_CONTRACT_HOST"]
DLL = os.environ["QUARNEL_WEBVIEW2_DOUBLE_DLL"]
WINE = os.environ["QUARNEL_WINE"]
RPC_E_WRONG_THREAD = 0x8001010E - (1 << 32)
INVALID_STATE = 0x8007139F - (1 << 32)  # HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
START = 120


class DoubleContractTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise RuntimeError("Wine makes windows only on an X display: set DISPLAY")
        cls.own_prefix = None
        cls.prefix = os.environ.get("WINEPREFIX")
        if not cls.prefix:
            cls.own_prefix = cls.prefix = tempfile.mkdtemp(prefix="quarnel-wine-")
            subprocess.run([WINE, "wineboot", "-i"],
                           env=dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all"),
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        if cls.own_prefix:
            subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"],
                           env=dict(os.environ, WINEPREFIX=cls.prefix), check=False)
            shutil.rmtree(cls.own_prefix, ignore_errors=True)

    def test_a_host_sees_the_runtime_as_documented(self):
        with Shell(WINE, HOST, DLL, prefix=self.prefix) as host:
            self.assertEqual(host.wait_exit(START), 0, host.stderr_text())
            host.wait_for("released", START)
            said = dict(line.split() for line in host.stdout_text().splitlines())
            values = {name: int(value) for name, value in said.items()}

            # Nothing completes or fires inside the call that caused it.
            self.assertEqual(values["environment-call-completed-inside"], 0)
            self.assertEqual(values["script-completions-inside"], 0)
            self.assertEqual(values["navigation-starting-inside"], 0)
            self.assertEqual(values["scripts-added"], 1)
            self.assertEqual(values["navigate-from-another-thread"], RPC_E_WRONG_THREAD)
            # Navigations through the API count as the user's own.
            self.assertEqual(values["navigation-user-initiated"], 1)

            documents = host.reports("document")
            self.assertEqual([(d["number"], d["uri"], d["scripts"]) for d in documents],
                             [(1, "https://app.test/", ["1", "2"])])
            ran = {r["text"]: r["document"] for r in host.reports("executed-script")}
            # A script run while the navigation is under way runs in the new document.
            self.assertEqual(ran, {"during()": 1, "after()": 1})
            posted = {r["text"]: r["document"] for r in host.reports("posted-message")}
            # A message posted then is discarded: the view navigates before it arrives.
            self.assertEqual(posted, {"during": "dropped", "after": 1})

            # Close released every handler; the one the host kept is still held, by it.
            held = host.reports("handler-still-held")
            self.assertEqual([(h["on"], h["interface"], h["count"]) for h in held],
                             [("ContentLoading", "ICoreWebView2ContentLoadingEventHandler", 1)])
            self.assertEqual(values["kept-handler-count"], 0)
            self.assertEqual(values["navigate-after-close"], INVALID_STATE)
            self.assertEqual(host.reports("handler-never-released"), [])


if __name__ == "__main__":
    unittest.main()
