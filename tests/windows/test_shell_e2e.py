"""The real quarnel.exe under Wine, with the WebView2 test double as its web view.

Needs QUARNEL_WIN_SHELL (quarnel.exe), QUARNEL_WEBVIEW2_DOUBLE_DLL (the double), QUARNEL_WINTOOL
(tests/windows/tools/wintool.exe), QUARNEL_WINE (wine64) and WINEPREFIX; a DISPLAY for Wine's
windows. The test build's production origin is https://localhost:47443 and its beta origin
https://beta.localhost:47443.
"""
import glob
import html
import json
import os
import re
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


class PageCallTest(ShellTest):
    def test_set_channel_writes_the_file_and_navigates(self):
        shell = self.started()
        mark = shell.mark()
        reply = shell.page_call("set_channel", {"channel": "BETA"})
        self.assertEqual(json.loads(reply["text"]), {"channel": "beta", "ok": True})
        with open(os.path.join(roaming_app_folder(), "channel.json")) as f:
            self.assertEqual(json.load(f), {"channel": "beta"})
        script = shell.wait_for(lambda r: r.get("event") == "executed-script" and
                                BETA in r.get("text", ""), after=mark)
        self.assertEqual(script["document"], 1)
        self.assertEqual(shell.stop(), 0)


    def test_only_the_current_documents_own_script_speaks_for_the_app(self):
        # WebView2 names only the sender's address. A call counts as the app's only with the
        # key the document script announced first in the current document. A call with any
        # other key (a replaced document's late one, one before the announcement, one after a
        # second announcement) has no document to answer and gets nothing; a call without a
        # key (a document where the script never ran) is any other page's.
        shell = self.started()
        body = json.dumps({"cmd": "get_version_info", "args": {}})
        old = shell.page_text("1 " + body).split(" ", 1)[0]
        mark = shell.mark()
        shell.call("navigate", uri=PRODUCTION + "/next", userInitiated=False)
        shell.wait_for("document", after=mark, uri=PRODUCTION + "/next")
        window_key = re.search(r"'document-key ' \+ '([0-9a-f]+) '",
                               shell.reports("added-script")[0]["text"]).group(1)
        forged = "f" * 32

        before = len(shell.reports("posted-message"))
        shell.call("page-message", text=f"5101 {body}")
        reply = shell.wait_for(lambda r: r.get("event") == "posted-message" and
                               json.loads(r["text"]).get("id") == 5101, after=mark)
        self.assertEqual(json.loads(reply["text"])["ok"], False, reply)
        shell.call("page-message", text=f"{old} 5102 {body}")  # a late call of the last document
        shell.call("page-message", text=f"{forged} 5103 {body}")  # before the announcement
        # The announcement comes; a second one changes nothing.
        first = shell.page_call("get_version_info")
        shell.call("page-message", text=f"document-key {window_key} {forged}")
        shell.call("page-message", text=f"{forged} 5104 {body}")
        second = shell.page_call("get_version_info")
        self.assertEqual((first["ok"], second["ok"]), (True, True))
        # Nothing else was posted: no reply to the keyed calls, not even a rejection.
        self.assertEqual(sorted(json.loads(r["text"])["id"]
                                for r in shell.reports("posted-message")[before:]),
                         sorted([5101, first["id"], second["id"]]))
        self.assertEqual(shell.stop(), 0)

    def test_a_superseded_navigations_end_lets_nothing_through_to_the_next_document(self):
        # Whether WebView2 ends the superseded navigation before the next one starts or after,
        # a reply held for the coming document stays held until it comes, and goes with the
        # document it was meant for.
        body = json.dumps({"cmd": "get_version_info", "args": {}})
        for order in ("early", "late"):
            with self.subTest(order=order):
                shell = self.started(superseded_completion=order)
                mark = shell.mark()
                first = shell.call("navigate", uri=PRODUCTION + "/first", userInitiated=False,
                                   hold=True)
                text = shell.page_text("6101 " + body)
                second = shell.call("navigate", uri=PRODUCTION + "/second",
                                    userInitiated=False, hold=True)
                ended = shell.wait_for("navigation-completed", after=mark,
                                       navigationId=first["navigationId"])
                self.assertEqual(ended["webErrorStatus"], "operation-canceled")
                shell.call("page-message", text=text)
                time.sleep(0.5)
                self.assertTrue(shell.call("release-navigation",
                                           navigationId=second["navigationId"])["released"])
                shell.wait_for("document", after=mark, uri=PRODUCTION + "/second")
                shell.page_call("host:window.title")
                for report in shell.reports()[mark:]:
                    if report.get("event") == "posted-message":
                        self.assertNotIn('"id":6101', report.get("text", ""), report)
                self.assertEqual(shell.stop(), 0)
                shell.close()

    def test_what_was_meant_for_a_page_that_navigated_away_never_reaches_the_next(self):
        shell = self.started()
        mark = shell.mark()
        # The page starts leaving; before the next document commits, one of its calls is
        # answered and a script is handed over for it (set_channel's navigation).
        held = shell.call("navigate", uri=PRODUCTION + "/next", userInitiated=False, hold=True)
        self.assertTrue(held.get("held"), held)
        call_id = 4242
        body = json.dumps({"cmd": "set_channel", "args": {"channel": "production"}})
        shell.call("page-message", text=shell.page_text(f"{call_id} {body}"))
        self.assertTrue(shell.call("release-navigation").get("released"))
        shell.wait_for("document", after=mark, uri=PRODUCTION + "/next")
        shell.page_call("host:window.title")  # everything before it has been handled
        for report in shell.reports()[mark:]:
            if report.get("event") in ("posted-message", "executed-script"):
                text = report.get("text", "")
                self.assertFalse(str(call_id) in text or "window.location" in text, report)
        self.assertEqual(shell.stop(), 0)

    def test_a_navigation_that_never_commits_keeps_its_page_answered(self):
        shell = self.started()
        held = shell.call("navigate", uri=PRODUCTION + "/file.pdf", userInitiated=False,
                          hold=True)
        self.assertTrue(held.get("held"), held)
        call_id = 4343
        shell.call("page-message", text=shell.page_text(
            f"{call_id} " + json.dumps({"cmd": "get_version_info", "args": {}})))
        mark = shell.mark()
        # The address turned out to be a download: the document stays, and gets its answer.
        self.assertTrue(shell.call("release-navigation", asDownload=True).get("released"))
        reply = shell.wait_for(lambda r: r.get("event") == "posted-message" and
                               f'"id":{call_id}' in r.get("text", ""), after=0)
        self.assertEqual(reply["document"], 1)
        self.assertGreaterEqual(shell.reports().index(reply), mark)
        self.assertEqual(shell.stop(), 0)


class BrowserTest(ShellTest):
    @classmethod
    def setUpClass(cls):
        # Wine's ShellExecute hands http(s) and mailto to these programs.
        cls.record = tempfile.NamedTemporaryFile(prefix="quarnel-opened-", delete=False).name
        cls.recorder = cls.record + ".sh"
        with open(cls.recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> {cls.record}\n')
        os.chmod(cls.recorder, stat.S_IRWXU)
        for value in ("Browsers", "Mailers"):
            subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", value,
                            "/d", cls.recorder, "/f"], env=dict(os.environ, WINEDEBUG="-all"),
                           capture_output=True, check=True)

    def opened(self, expected_count, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            with open(self.record) as f:
                lines = [line.strip() for line in f if line.strip()]
            if len(lines) >= expected_count or time.monotonic() > deadline:
                return lines
            time.sleep(0.2)

    def setUp(self):
        super().setUp()
        open(self.record, "w").close()

    def test_new_windows_of_other_schemes_need_a_person(self):
        shell = self.started()
        # Web addresses with and without a click: test_web_side_e2e, where Chromium says.
        cases = [
            # address, by the user, what happens
            ("mailto:sales@elsewhere.test", True, "opened"),
            ("mailto:script@elsewhere.test", False, "nothing"),
            ("myapp:open", True, "nothing"),
        ]
        for address, by_user, outcome in cases:
            with self.subTest(address=address, by_user=by_user):
                mark = shell.mark()
                result = shell.call("new-window", uri=address, userInitiated=by_user)
                self.assertTrue(result.get("handled"), result)
                if outcome == "here":
                    shell.wait_for("navigate", after=mark, uri=address)
        self.assertEqual(self.opened(1), ["mailto:sales@elsewhere.test"])
        self.assertEqual([r["uri"] for r in shell.reports("navigate")][1:], [])
        self.assertEqual(shell.reports("popup-opened"), [])
        self.assertEqual(shell.stop(), 0)

    def test_other_programs_schemes_are_never_launched_and_the_page_stays(self):
        shell = self.started()
        # Stopped before WebView2 would ask the person whether to start another program, by a
        # click or by the page's script; WebView2 ends such a navigation as aborted, which
        # must not read as the app being out of reach.
        for by_user in (True, False):
            with self.subTest(by_user=by_user):
                mark = shell.mark()
                scheme = shell.call("external-scheme", uri="myapp:do-something",
                                    userInitiated=by_user)
                self.assertTrue(scheme.get("cancel") or scheme.get("cancelled"), scheme)
                shell.wait_for("navigation-completed", after=mark, uri="myapp:do-something")
        self.assertEqual(shell.reports("prompt-shown"), [])
        shell.page_call("host:window.title")
        time.sleep(1)
        self.assertEqual(shell.reports("navigate-to-string"), [])
        self.assertEqual(wintool("title").stdout.strip(), "Quarnel")
        self.assertEqual(shell.stop(), 0)

    def test_notifications_only_for_the_app_and_never_remembered(self):
        shell = self.started()
        for address, state in ((PRODUCTION + "/", "allow"), (BETA + "/", "allow"),
                               ("https://elsewhere.test/", "deny")):
            with self.subTest(address=address):
                result = shell.call("permission", uri=address, kind="notifications",
                                    userInitiated=True)
                self.assertEqual(result.get("state"), state, result)
                self.assertIs(result.get("savesInProfile"), False, result)
        self.assertEqual(shell.stop(), 0)

    def test_a_download_cut_short_by_closing_leaves_nothing(self):
        shell = self.started()
        downloads = user_folder("Downloads")
        before = set(os.listdir(downloads)) if downloads and os.path.isdir(downloads) else set()
        started = shell.call("download", uri=PRODUCTION + "/files/r.pdf",
                             name="CON.pdf", total=1000, mime="application/pdf")
        self.assertFalse(started.get("cancel"), started)
        path = started["resultFilePath"]
        self.assertTrue(path.endswith(".part"), path)
        self.assertNotIn("\\CON.pdf", path)
        shell.call("download-progress", download=started["download"], bytes=400)
        self.assertEqual(shell.stop(), 0)
        downloads = user_folder("Downloads")
        after = set(os.listdir(downloads))
        self.assertEqual(after - before, set())


    def test_a_finished_download_gets_a_safe_free_name(self):
        shell = self.started()
        downloads = user_folder("Downloads")
        os.makedirs(downloads, exist_ok=True)
        taken = os.path.join(downloads, "quarterly report.pdf")
        with open(taken, "w") as f:
            f.write("already here")
        self.addCleanup(lambda: [os.remove(os.path.join(downloads, n))
                                 for n in os.listdir(downloads) if n.startswith("quarterly")])
        started = shell.call("download", uri=PRODUCTION + "/files/q.pdf",
                             name="quarterly report.pdf", total=5, mime="application/pdf")
        self.assertFalse(started.get("cancel"), started)
        shell.call("download-progress", download=started["download"], bytes=5)
        shell.call("download-end", download=started["download"], state="completed")
        expected = os.path.join(downloads, "quarterly report (1).pdf")
        deadline = time.monotonic() + 20
        while not os.path.exists(expected) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(os.path.exists(expected), os.listdir(downloads))
        # The Mark of the Web as browsers write it (Wine keeps the stream as a file beside it).
        with open(expected + ":Zone.Identifier", newline="") as f:
            mark = f.read().split("\r\n")
        self.assertEqual(mark[:2], ["[ZoneTransfer]", "ZoneId=3"])
        self.assertTrue(mark[2].startswith("ReferrerUrl=" + PRODUCTION + "/"), mark)
        self.assertEqual(mark[3:], ["HostUrl=" + PRODUCTION + "/files/q.pdf", ""])
        with open(taken) as f:
            self.assertEqual(f.read(), "already here")
        self.assertEqual([n for n in os.listdir(downloads) if n.endswith(".part")], [])
        self.assertEqual(shell.stop(), 0)


    def test_a_frames_download_needs_a_persons_gesture_in_it(self):
        # WebView2 doesn't tell which frame started a download: a download of the address a
        # child frame was just sent to is that frame's.
        shell = self.started()
        downloads = user_folder("Downloads")
        self.addCleanup(lambda: downloads and os.path.isdir(downloads) and [
            os.remove(os.path.join(downloads, n)) for n in os.listdir(downloads)
            if n.startswith("framed")])
        for name, frame_navigation, allowed in (
                ("framed-drive-by.bin", {"userInitiated": False}, False),
                ("framed-redirect.bin", {"userInitiated": False, "redirected": True}, False),
                ("framed-clicked.bin", {"userInitiated": True}, True),
                ("framed-top.bin", None, True)):  # no frame went there: the top document's
            with self.subTest(name=name):
                uri = f"https://elsewhere.test/files/{name}"
                if frame_navigation is not None:
                    self.assertFalse(shell.call("frame-navigate", uri=uri,
                                                **frame_navigation)["cancel"])
                started = shell.call("download", uri=uri, name=name, total=1,
                                     mime="application/octet-stream")
                self.assertEqual(bool(started.get("cancel")), not allowed, started)
                if allowed:
                    shell.call("download-end", download=started["download"], state="completed")
        self.assertEqual(shell.stop(), 0)

    def test_downloads_come_only_from_the_apps_pages_and_a_limited_number_each(self):
        # WebView2 doesn't tell which frame started a download, or whether a person did.
        shell = self.started()
        downloads = user_folder("Downloads")
        self.addCleanup(lambda: downloads and os.path.isdir(downloads) and [
            os.remove(os.path.join(downloads, n)) for n in os.listdir(downloads)
            if n.startswith("many")])

        def download(number):
            return shell.call("download", uri=f"{PRODUCTION}/files/many{number}.txt",
                              name=f"many{number}.txt", total=1, mime="text/plain")

        cancelled = [bool(download(n).get("cancel")) for n in range(51)]
        self.assertEqual(cancelled, [False] * 50 + [True])
        for address, allowed in ((PRODUCTION + "/next", True),
                                 ("https://elsewhere.test/", False)):
            with self.subTest(page=address):
                mark = shell.mark()
                shell.call("navigate", uri=address, userInitiated=False)
                shell.wait_for("document", after=mark, uri=address)
                self.assertEqual(bool(download(99).get("cancel")), not allowed)
        self.assertEqual(shell.stop(), 0)
        self.assertEqual([n for n in os.listdir(downloads) if n.startswith("many")], [])


class MenuTest(ShellTest):
    def test_an_accelerator_is_taken_from_the_page_and_runs_after_the_handler(self):
        shell = self.started()
        menu = json.loads(shell.page_call("host:menu.new", {
            "kind": "menu", "handler": 41,
            "items": [{"kind": "submenu", "text": "File", "items": [
                {"kind": "item", "id": "export", "text": "Export", "accelerator": "Ctrl+E"}]}],
        })["text"])
        self.assertTrue(shell.page_call("host:menu.set_as_window_menu", {"rid": menu["rid"]})["ok"])
        mark = shell.mark()
        plain = shell.call("key", vk=0x45, kind="keydown")  # E alone is the page's
        self.assertFalse(plain.get("handled"), plain)
        pressed = shell.call("key", vk=0x45, kind="keydown", ctrl=True)
        self.assertTrue(pressed.get("handled"), pressed)
        chosen = shell.wait_for(lambda r: r.get("event") == "executed-script" and
                                '"export"' in r.get("text", ""), after=mark)
        self.assertEqual(chosen["document"], 1)
        self.assertEqual(shell.stop(), 0)


    def test_the_engines_own_keys_stay_and_a_page_menus_accelerator_comes_first(self):
        shell = self.started()
        for vk, ctrl, action in ((0x74, False, "reload"), (0x52, True, "reload"),
                                 (0x46, True, "find")):  # F5, Ctrl+R, Ctrl+F
            with self.subTest(vk=vk, ctrl=ctrl):
                mark = shell.mark()
                pressed = shell.call("key", vk=vk, kind="keydown", ctrl=ctrl)
                self.assertEqual(pressed.get("browserAction"), action, pressed)
                if action == "reload":  # the page calls below are the reloaded document's
                    started = shell.wait_for("navigation-starting", after=mark)
                    shell.wait_for("navigation-completed", after=mark,
                                   navigationId=started["navigationId"])
        menu = json.loads(shell.page_call("host:menu.new", {
            "kind": "menu", "handler": 43,
            "items": [{"kind": "submenu", "text": "View", "items": [
                {"kind": "item", "id": "refresh", "text": "Refresh", "accelerator": "Ctrl+R"}]}],
        })["text"])
        self.assertTrue(shell.page_call("host:menu.set_as_window_menu", {"rid": menu["rid"]})["ok"])
        mark = shell.mark()
        pressed = shell.call("key", vk=0x52, kind="keydown", ctrl=True)
        self.assertEqual((pressed.get("handled"), pressed.get("browserAction")), (True, None))
        shell.wait_for(lambda r: r.get("event") == "executed-script" and
                       '"refresh"' in r.get("text", ""), after=mark)
        self.assertEqual(shell.stop(), 0)

    def test_developer_tools_are_the_pages_that_asked_for_them(self):
        shell = self.started()

        def f12():
            return shell.call("key", vk=0x7B, kind="keydown").get("browserAction")

        self.assertIsNone(f12())
        mark = shell.mark()
        self.assertTrue(shell.page_call("host:webview.toggle_devtools")["ok"])
        self.assertIs(shell.wait_for("devtools", after=mark)["opened"], True)
        self.assertEqual(f12(), "devtools")
        # The next document starts without them.
        mark = shell.mark()
        shell.call("navigate", uri=PRODUCTION + "/next", userInitiated=False)
        shell.wait_for("document", after=mark, uri=PRODUCTION + "/next")
        self.assertIsNone(f12())
        self.assertEqual(shell.stop(), 0)

    def test_the_tray_icon_answers_the_keyboard_and_shows_its_menu_at_the_anchor(self):
        shell = self.started()
        icon = json.loads(shell.page_call("host:tray.new", {"id": "quarnel", "handler": 61})
                          ["text"])
        cases = [("keyselect", '"button":"left"'), ("select", '"button":"left"'),
                 ("context", '"button":"right"')]
        for event, button in cases:
            with self.subTest(event=event):
                mark = shell.mark()
                self.assertEqual(wintool("tray", event, "300", "200").returncode, 0)
                click = shell.wait_for(lambda r: r.get("event") == "executed-script" and
                                       "61" in r.get("text", "") and
                                       button in r.get("text", ""), after=mark)
                self.assertIn('"position":{"x":300,"y":200}', click["text"])
        # With a menu, the keyboard's choice opens it where the notification area says, not
        # where the mouse pointer happens to be.
        menu = json.loads(shell.page_call("host:menu.new", {
            "kind": "menu", "items": [{"kind": "item", "id": "open", "text": "Open"}],
            "handler": 62})["text"])
        self.assertTrue(shell.page_call("host:tray.set_menu",
                                        {"rid": icon["rid"], "menu": menu["rid"]})["ok"])
        self.assertEqual(wintool("tray", "keyselect", "400", "300").returncode, 0)
        shown = wintool("menu", "20")
        self.assertEqual(shown.returncode, 0, "no menu appeared")
        left, top = (int(v) for v in shown.stdout.split())
        self.assertLessEqual(abs(left - 400) + abs(top - 300), 4, shown.stdout)
        self.assertEqual(wintool("close").returncode, 0)
        self.assertEqual(shell.wait_exit(), 0)



class WindowLifeTest(ShellTest):
    def test_the_page_hears_of_the_close_before_the_window_goes(self):
        shell = self.started()
        reply = shell.page_call("host:event.listen",
                                {"event": "host:window-close-requested", "handler": 77})
        self.assertTrue(reply["ok"], reply)
        mark = shell.mark()
        self.assertEqual(wintool("close").returncode, 0)
        heard = shell.wait_for(lambda r: r.get("event") == "executed-script" and
                               "host:window-close-requested" in r.get("text", ""), after=mark)
        self.assertEqual(heard["document"], 1)
        self.assertEqual(shell.wait_exit(), 0)
        with open(os.path.join(roaming_app_folder(), ".window-state.json")) as f:
            self.assertIn("main", json.load(f))

    def test_window_state_is_restored_and_saved_at_session_end(self):
        folder = write_window_state(width=900, height=700, x=60, y=50)
        shell = self.started()
        # Shown only once placed: still hidden when the page started loading.
        self.assertIs(shell.reports("navigate")[0].get("parentVisible"), False)
        size = json.loads(shell.page_call("host:window.inner_size")["text"])
        self.assertEqual((size["width"], size["height"]), (900, 700))
        self.assertEqual(wintool("visible").stdout.strip(), "1")
        os.remove(os.path.join(folder, ".window-state.json"))
        self.assertEqual(wintool("endsession").returncode, 0)
        with open(os.path.join(folder, ".window-state.json")) as f:
            self.assertEqual(json.load(f)["main"]["width"], 900)
        self.assertEqual(shell.stop(), 0)

    def test_a_maximized_window_keeps_its_normal_size_both_ways(self):
        # A maximized window's place is where it was before (prev_x, prev_y).
        folder = write_window_state(width=820, height=700, x=0, y=0, prev_x=70, prev_y=40,
                                    maximized=True)
        shell = self.started()

        def ask(command):
            return json.loads(shell.page_call("host:window." + command)["text"])

        self.assertTrue(ask("is_maximized"))
        self.assertEqual(shell.page_call("host:window.toggle_maximize")["text"], "null")
        self.assertFalse(ask("is_maximized"))
        size, place = ask("inner_size"), ask("outer_position")
        self.assertEqual((size["width"], size["height"], place["x"], place["y"]),
                         (820, 700, 70, 40))
        shell.page_call("host:window.toggle_maximize")
        self.assertTrue(ask("is_maximized"))
        self.assertEqual(wintool("close").returncode, 0)
        self.assertEqual(shell.wait_exit(), 0)
        with open(os.path.join(folder, ".window-state.json")) as f:
            state = json.load(f)["main"]
        self.assertEqual((state["maximized"], state["width"], state["height"]), (True, 820, 700))

    def test_a_close_while_a_popup_menu_is_open_destroys_nothing_twice(self):
        shell = self.started(env=dict(os.environ, WINEDEBUG="warn+heap"))
        menu = json.loads(shell.page_call("host:menu.new", {
            "kind": "menu", "items": [{"kind": "item", "id": "a", "text": "A"}],
            "handler": 5})["text"])
        self.assertTrue(shell.page_call("host:menu.popup", {"rid": menu["rid"]})["ok"])
        time.sleep(1)  # the menu's own loop runs now
        shell.page_call("host:window.title")  # a task queued behind the menu
        self.assertEqual(wintool("close").returncode, 0)
        self.assertEqual(shell.wait_exit(), 0)
        self.assertNotIn("heap", shell.stderr_text().lower())

    def test_a_dead_page_is_loaded_again_once_then_the_person_is_told(self):
        shell = self.started()
        mark = shell.mark()
        shell.call("process-failed", kind="render-process-exited")
        reload = shell.wait_for("navigate", after=mark)
        self.assertEqual(reload["uri"], PRODUCTION + "/")
        shell.wait_for("document", after=mark)
        # Dead again within a minute: the built-in page says so and waits for a person's Retry.
        mark = shell.mark()
        shell.call("process-failed", kind="render-process-exited")
        page = shell.wait_for("navigate-to-string", after=mark)["html"]
        self.assertIn('data-reason="page-crashed"', page)
        self.assertIn(f'href="{PRODUCTION}/"', page)
        self.assertEqual(wintool("title").stdout.strip(), "Quarnel (offline)")
        time.sleep(2)
        self.assertEqual(shell.reports("navigate")[-1], reload)  # no try by itself
        self.assertEqual(shell.stop(), 0)

    def test_a_page_that_stops_answering_gets_a_bar_offering_reload_or_wait(self):
        shell = self.started()
        self.assertEqual(wintool("bar").returncode, 3)  # none yet

        def choose(button):
            shell.call("process-failed", kind="render-process-unresponsive")
            wintool_until(lambda r: r.returncode == 0, "bar")
            shown = wintool("bar", str(button))
            self.assertIn("Quarnel isn't responding", shown.stdout)
            self.assertEqual(wintool_until(lambda r: r.returncode != 0, "bar").returncode, 3)

        # Wait: WebView2 goes on reporting the hung page every few seconds; the bar stays
        # away until the page answers again, and comes back if it hangs after that.
        choose(2)
        for _ in range(2):
            shell.call("process-failed", kind="render-process-unresponsive")
        time.sleep(1)
        self.assertEqual(wintool("bar").returncode, 3)
        shell.call("page-answers")
        mark = shell.mark()
        choose(1)  # Reload
        shell.wait_for("reload", after=mark)
        self.assertEqual(len(shell.reports("reload")), 1)
        self.assertEqual(shell.stop(), 0)

    def test_a_dead_browser_process_ends_the_shell(self):
        shell = self.started()
        shell.call("process-failed", kind="browser-process-exited")
        self.assertEqual(shell.wait_exit(), 0)



class RecoveryTest(ShellTest):
    """The built-in page in place of the engine's error page, and the way back to the app."""

    def launch_failing(self, address, status):
        return self.launch(dev_url=address, addresses=[{"uri": address, "fail": status}],
                           env=dict(os.environ, QUARNEL_TEST_RETRY_MS="400,1500"))

    def test_a_connection_that_isnt_secure_has_no_way_past(self):
        shell = self.launch_failing(PRODUCTION + "/", "certificate-is-invalid")
        page = html.unescape(shell.wait_for("navigate-to-string")["html"])
        self.assertIn('data-reason="not-secure"', page)
        self.assertIn("The connection isn't secure", page)
        # Retry goes to the same address; nothing offers to go on regardless.
        self.assertEqual(page.count("href="), 1, page)
        self.assertNotIn("proceed", page.lower())
        self.assertEqual(shell.stop(), 0)

    def test_errors_the_server_answers_and_cancelled_loads_keep_the_engines_way(self):
        shell = self.launch_failing(PRODUCTION + "/", "operation-canceled")
        shell.wait_for("navigation-completed")
        time.sleep(1)
        self.assertEqual(shell.reports("navigate-to-string"), [])
        self.assertEqual(shell.stop(), 0)


if __name__ == "__main__":
    unittest.main()
