"""The real quarnel.exe under Wine: what it does as a browser: new windows, other programs'
schemes, notifications, downloads, keys, menus, developer tools and the tray icon.

Run by CTest with the variables shell_case.py names.
"""
import json
import os
import time
import unittest

from shell_case import BETA, PRODUCTION, WINE, ShellTest, UrlRecorder, user_folder, wintool


class BrowserTest(ShellTest):
    @classmethod
    def setUpClass(cls):
        cls.urls = UrlRecorder()

    @classmethod
    def tearDownClass(cls):
        cls.urls.remove()

    def opened(self, expected_count, timeout=20):
        return self.urls.opened(expected_count, timeout)

    def setUp(self):
        super().setUp()
        self.urls.clear()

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


if __name__ == "__main__":
    unittest.main()
