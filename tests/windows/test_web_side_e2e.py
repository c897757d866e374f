"""The real quarnel.exe under Wine with the WebView2 double, and Debian's Chromium deciding the
web side: which document sent a message, what a sandboxed document is, whether a person
clicked, what ends a navigation and how.

Needs what the shell's Windows end-to-end tests need (shell_case.py), and /usr/bin/chromium
with python3-websocket. The app's pages are served on https://localhost:47443 (the test build's production origin) and
https://beta.localhost:47443 (its beta origin); another site on https://localhost:47444.
"""
import html
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "webview2_double"))
from double import Shell  # noqa: E402
from pages import Pages  # noqa: E402
from shell_case import (BETA, DLL, EXE, PREFIX, PRODUCTION, WINE,  # noqa: E402
                        UrlRecorder, roaming_app_folder, user_folder, wintool)

OTHER = "https://localhost:47444"
REFUSED = "Command {} not allowed by ACL"


def clear_app_files():
    if not user_folder("AppData", "Roaming"):
        return
    for name in ("channel.json", ".window-state.json"):
        path = os.path.join(roaming_app_folder(), name)
        if os.path.exists(path):
            os.remove(path)


def raw_call(call_id, command):
    """What the shell's internals post for a call, as any script could post it."""
    return f"{call_id} " + json.dumps({"cmd": command, "args": {}})


class WebSideTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pages = Pages(47443)
        cls.other = Pages(47444)
        cls.urls = UrlRecorder()

    @classmethod
    def tearDownClass(cls):
        cls.pages.close()
        cls.other.close()
        cls.urls.remove()

    def setUp(self):
        clear_app_files()
        self.pages.routes.clear()
        self.other.routes.clear()
        self.urls.clear()
        self.addCleanup(self.remove_downloads, self.downloaded_names())

    @staticmethod
    def downloaded_names():
        folder = user_folder("Downloads")
        return set(os.listdir(folder)) if folder and os.path.isdir(folder) else set()

    def remove_downloads(self, before):
        """What the shell saved of this test's files goes: the prefix's Downloads folder is
        the user's own home under Wine, which other suites' prefixes share."""
        folder = user_folder("Downloads")
        for name in self.downloaded_names() - before:
            if name.startswith(("report", "asked", "drive-by")):
                os.remove(os.path.join(folder, name))

    def opened(self, expected_count, timeout=20):
        return self.urls.opened(expected_count, timeout)

    def launch(self, dev_url=PRODUCTION + "/", **options):
        shell = Shell(WINE, EXE, DLL, prefix=PREFIX, dev_url=dev_url, engine=True, **options)
        self.addCleanup(shell.close)
        return shell

    def started(self, dev_url=PRODUCTION + "/", **options):
        shell = self.launch(dev_url, **options)
        shell.wait_for("document", uri=dev_url)
        return shell

    def go(self, shell, address):
        """The page's script moves the top document to `address`; its new document."""
        mark = shell.mark()
        shell.engine.evaluate(f"location.href = {json.dumps(address)}", await_promise=False)
        return shell.wait_for("document", after=mark, uri=address)

    def downloads(self, shell, count, timeout=20):
        """The first `count` downloads Chromium told of (it may tell after the navigation
        that turned into one has ended)."""
        deadline = time.monotonic() + timeout
        while True:
            found = [r for r in shell.engine.reports if r["event"] == "download"]
            if len(found) >= count:
                return found
            self.assertLess(time.monotonic(), deadline, shell.engine.reports)
            time.sleep(0.1)

    def replies(self, shell, call_id):
        """The shell's answers to a raw call, as it posted them."""
        found = []
        for report in shell.reports("posted-message"):
            try:
                reply = json.loads(report.get("text", ""))
            except ValueError:
                continue
            if isinstance(reply, dict) and reply.get("id") == call_id:
                found.append(dict(reply, document=report["document"]))
        return found

    def settled(self, shell):
        """Everything posted before now has been handled (the page's calls come in order)."""
        shell.page_call("host:window.title")


class SendingDocumentTest(WebSideTest):
    def test_access_is_decided_by_the_document_that_sent_the_call(self):
        shell = self.started()
        reply = shell.page_call("get_version_info")
        self.assertEqual(json.loads(reply["text"]),
                         {"ok": True, "platform": "windows", "versionCode": 20016,
                          "versionName": "0.2.16"})
        self.assertEqual(reply["document"], 1)
        cases = [
            (PRODUCTION + "/deals/7?x=1", True, True),
            (BETA + "/", False, True),
            (OTHER + "/", False, False),
            ("https://sub.localhost:47443/", False, False),
            ("https://127.0.0.1:47443/", False, False),
        ]
        for address, bridge, window in cases:
            with self.subTest(address=address):
                self.go(shell, address)
                for command, allowed in (("get_version_info", bridge),
                                         ("host:window.title", window)):
                    reply = shell.page_call(command)
                    expected = (True,) if allowed else (False, REFUSED.format(command))
                    self.assertEqual((reply["ok"], reply["text"])[:len(expected)], expected,
                                     (command, reply))
        self.assertEqual(shell.stop(), 0)

    def test_the_document_script_in_each_kind_of_document(self):
        # Frames of every origin, an opaque top document (a sandbox policy keeps the production
        # address) and opaque frames: the internals only in a top document of a real origin;
        # a frame's messages never reach the host, an opaque document's count as any other
        # page's.
        sandbox = {"Content-Security-Policy": "sandbox allow-scripts"}
        frame_page = "<script>chrome.webview.postMessage(%s)</script>"
        self.pages.add("/frame", frame_page % json.dumps(raw_call(11, "get_version_info")))
        self.pages.add("/sandboxed-frame", frame_page % json.dumps(raw_call(12, "get_version_info")),
                       headers=sandbox)
        self.other.add("/frame", frame_page % json.dumps(raw_call(13, "get_version_info")))
        self.pages.add("/frames", "".join([
            "<iframe src='/frame'></iframe>",
            "<iframe src='/sandboxed-frame'></iframe>",
            f"<iframe src='{BETA}/frame'></iframe>",
            f"<iframe src='{OTHER}/frame'></iframe>",
        ]))
        self.pages.add("/opaque", "<p>uploaded</p>", headers=sandbox)
        self.pages.add("/opaque-frames", "<iframe src='/frame'></iframe>", headers=sandbox)
        shell = self.started(PRODUCTION + "/frames")
        top = shell.engine
        deadline = time.monotonic() + 20
        while len([r for r in top.reports if r["event"] == "posted" and not r["top"]]) < 4:
            self.assertLess(time.monotonic(), deadline, top.reports)
            time.sleep(0.1)
        cases = [
            # document, origin it sees, internals
            ("top", PRODUCTION + "/frames", PRODUCTION, True),
            ("/frame", PRODUCTION + "/frame", PRODUCTION, False),
            ("/sandboxed-frame", PRODUCTION + "/sandboxed-frame", "null", False),
            ("beta", BETA + "/frame", BETA, False),
            ("other", OTHER + "/frame", OTHER, False),
        ]
        probe = "[self.origin, typeof window.__hostInternals, typeof window.quarnelWindows]"
        for name, address, origin, internals in cases:
            with self.subTest(document=name):
                if name == "top":
                    seen = top.evaluate(probe)
                else:
                    seen = top.evaluate_in_frame(address, probe)
                kind = "object" if internals else "undefined"
                self.assertEqual(seen, [origin, kind, kind])
        self.settled(shell)
        for call_id in (11, 12, 13):
            self.assertEqual(self.replies(shell, call_id), [], call_id)
        self.assertEqual(len(shell.reports("page-message-dropped")), 4)

        for address in (PRODUCTION + "/opaque", PRODUCTION + "/opaque-frames"):
            with self.subTest(document=address):
                self.go(shell, address)
                self.assertEqual(top.evaluate(probe), ["null", "undefined", "undefined"])
                for command in ("get_version_info", "host:window.title"):
                    reply = shell.page_call(command)
                    self.assertEqual((reply["ok"], reply["text"]),
                                     (False, REFUSED.format(command)))
        self.assertEqual(shell.stop(), 0)

    def test_a_sandboxed_production_document_is_any_other_page_first_to_last(self):
        # Uploaded HTML served with a sandbox policy keeps its production address: its calls
        # before its first paint, after it, and from pagehide as it is replaced are any other
        # page's; the next document is judged afresh.
        self.pages.add("/files/upload.html", "".join([
            "<script>chrome.webview.postMessage(%s);" % json.dumps(raw_call(21, "host:window.title")),
            "addEventListener('load', function () { chrome.webview.postMessage(%s); });"
            % json.dumps(raw_call(22, "get_version_info")),
            "addEventListener('pagehide', function () { chrome.webview.postMessage(%s);"
            " chrome.webview.postMessage(%s); });"
            % (json.dumps(raw_call(23, "get_version_info")),
               json.dumps(raw_call(24, "host:window.title"))),
            "</script><p>uploaded</p>",
        ]), headers={"Content-Security-Policy": "sandbox allow-scripts"})
        shell = self.started(PRODUCTION + "/files/upload.html")
        deadline = time.monotonic() + 20
        while not self.replies(shell, 22):
            self.assertLess(time.monotonic(), deadline, shell.reports("posted-message"))
            time.sleep(0.1)
        self.go(shell, PRODUCTION + "/deals")
        self.assertTrue(shell.page_call("get_version_info")["ok"])
        for call_id in (21, 22, 23, 24):
            with self.subTest(call=call_id):
                for reply in self.replies(shell, call_id):
                    self.assertIs(reply["ok"], False, reply)
                    self.assertIn("not allowed by ACL", reply["text"])
        self.assertEqual(shell.stop(), 0)


class PersonTest(WebSideTest):
    def test_new_windows_need_a_persons_click(self):
        self.pages.add("/", "".join([
            f"<button id=out onclick=\"window.open('{OTHER}/a')\">out</button>",
            f"<button id=here onclick=\"window.open('{PRODUCTION}/deals/2')\">here</button>",
            "<script>addEventListener('load', function () {",
            f" setTimeout(function () {{ window.open('{OTHER}/script'); }}, 0);",
            f" setTimeout(function () {{ window.open('{PRODUCTION}/script'); }}, 0); }});",
            "</script>",
        ]))
        shell = self.started()
        deadline = time.monotonic() + 20
        while len(shell.reports("new-window-result")) < 2:
            self.assertLess(time.monotonic(), deadline, shell.engine.reports)
            time.sleep(0.1)
        shell.engine.click("#out")
        self.assertEqual(self.opened(1), [OTHER + "/a"])
        mark = shell.mark()
        shell.engine.click("#here")
        shell.wait_for("document", after=mark, uri=PRODUCTION + "/deals/2")
        opened = {r["uri"]: r["userGesture"] for r in shell.engine.reports
                  if r["event"] == "window-open"}
        self.assertEqual(opened, {OTHER + "/a": True, PRODUCTION + "/deals/2": True,
                                  OTHER + "/script": False, PRODUCTION + "/script": False})
        self.assertEqual(self.opened(1), [OTHER + "/a"])
        self.assertEqual(shell.reports("popup-opened"), [])
        self.assertEqual(shell.stop(), 0)

    def test_a_link_out_of_the_app_goes_to_the_browser_only_when_clicked(self):
        self.pages.add("/", f"<a id=out href='{OTHER}/link'>out</a>")
        shell = self.started()
        mark = shell.mark()
        shell.engine.click("#out")
        starting = shell.wait_for("navigation-starting", after=mark, uri=OTHER + "/link")
        self.assertEqual((starting["userInitiated"], starting["cancel"]), (True, True))
        self.assertEqual(self.opened(1), [OTHER + "/link"])
        self.assertEqual(shell.engine.top_url(), PRODUCTION + "/")
        # The same address by the page's script is the page's own business.
        self.go(shell, OTHER + "/link")
        self.assertEqual(self.opened(1), [OTHER + "/link"])
        self.assertEqual(shell.stop(), 0)

    def test_another_programs_scheme_is_never_launched_and_the_page_stays(self):
        self.pages.add("/", "<a id=app href='myapp:do-something'>open the program</a>")
        # Chromium's word on a person here is the document's sticky activation (a navigation
        # that asks no server carries no gesture of its own): a document each.
        cases = [("the page's script", lambda engine: engine.evaluate(
                     "location.href = 'myapp:do-something'", await_promise=False), False),
                 ("a person's link", lambda engine: engine.click("#app"), True)]
        for name, act, by_user in cases:
            with self.subTest(name):
                shell = self.started()
                act(shell.engine)
                ended = shell.wait_for("navigation-completed", uri="myapp:do-something")
                self.assertFalse(ended["isSuccess"])
                starting = shell.wait_for("navigation-starting", uri="myapp:do-something")
                self.assertEqual(starting["userInitiated"], by_user)
                # Stopped as it starts, or where WebView2 would ask about the program.
                launch = shell.reports("external-scheme-result")
                self.assertTrue(starting["cancel"] or (launch and launch[0]["cancel"]),
                                (starting, launch))
                self.assertEqual(shell.reports("prompt-shown"), [])
                time.sleep(1)
                self.assertEqual(shell.reports("navigate-to-string"), [])
                self.assertEqual(shell.engine.top_url(), PRODUCTION + "/")
                self.assertTrue(shell.page_call("get_version_info")["ok"])
                self.assertEqual(wintool("title").stdout.strip(), "Quarnel")
                self.assertEqual(shell.stop(), 0)

    def test_another_programs_scheme_from_a_frame_is_never_launched(self):
        self.other.add("/by-script", "<script>location.href = 'myapp:by-script';</script>")
        self.other.add("/by-click", "<body style='margin:0'><a id=go href='myapp:by-click'"
                       " style='display:block;height:100vh'>go</a></body>")
        self.pages.add("/", f"<iframe id=script src='{OTHER}/by-script'></iframe>"
                            f"<iframe id=click src='{OTHER}/by-click'></iframe>")
        shell = self.started()
        by_script = shell.wait_for("frame-navigation-starting", uri="myapp:by-script")
        self.assertFalse(by_script["userInitiated"])
        shell.engine.evaluate_parsed("true")
        shell.engine.click("#click")
        by_click = shell.wait_for("frame-navigation-starting", uri="myapp:by-click")
        self.assertTrue(by_click["userInitiated"])
        for starting in (by_script, by_click):
            with self.subTest(starting["uri"]):
                # Stopped as it starts, or where WebView2 would ask about the program.
                if not starting["cancel"]:
                    launch = shell.wait_for("external-scheme-result", uri=starting["uri"])
                    self.assertTrue(launch["cancel"], launch)
        self.assertEqual(shell.reports("prompt-shown"), [])
        self.assertEqual(shell.engine.top_url(), PRODUCTION + "/")
        self.assertEqual(wintool("title").stdout.strip(), "Quarnel")
        self.assertEqual(shell.stop(), 0)


class NavigationEndTest(WebSideTest):
    """What ends a navigation without the app failing to load never shows the built-in page."""

    def test_downloads_stops_and_server_errors_keep_the_page(self):
        attachment = {"Content-Type": "application/octet-stream",
                      "Content-Disposition": 'attachment; filename="report.bin"'}
        self.pages.add("/files/report.bin", "data", headers=attachment)
        self.other.add("/files/drive-by.bin", "data", headers=attachment)
        self.other.add("/drive-by", "<script>location.href = '/files/drive-by.bin';</script>")
        self.other.add("/files/asked.bin", "data", headers=attachment)
        self.other.add("/asked", "<body style='margin:0'><a id=get href='/files/asked.bin'"
                       " style='display:block;height:100vh'>get</a></body>")
        self.pages.add("/slow", "late", delay=3)
        self.pages.add("/gone", "<p>not here</p>", status=404)
        self.pages.add("/", "<a id=report href='/files/report.bin'>report</a>")
        shell = self.started()
        env_mark = shell.mark()

        # A person's link to a download.
        mark = shell.mark()
        shell.engine.click("#report")
        ended = shell.wait_for("navigation-completed", after=mark,
                               uri=PRODUCTION + "/files/report.bin")
        self.assertEqual((ended["isSuccess"], ended["webErrorStatus"]),
                         (False, "connection-aborted"))
        download = self.downloads(shell, 1)[0]
        self.assertEqual((download["frame"], download["top"], download["userGesture"]),
                         (PRODUCTION + "/", True, True))
        self.assertFalse(download["double"]["cancel"])

        # A cross-origin frame's download nobody asked for: told with the frame that asked.
        mark = shell.mark()
        shell.engine.evaluate("document.body.insertAdjacentHTML('beforeend',"
                              f" \"<iframe src='{OTHER}/drive-by'></iframe>\")")
        drive_by = self.downloads(shell, 2)[1]
        self.assertEqual((drive_by["frame"], drive_by["top"], drive_by["userGesture"]),
                         (OTHER + "/drive-by", False, False))
        self.assertTrue(drive_by["double"]["cancel"], "a frame's download without a click")

        # The same from a person's click in a frame.
        shell.engine.evaluate("new Promise(function (done) {"
                              " document.body.insertAdjacentHTML('beforeend',"
                              f" \"<iframe id=asked src='{OTHER}/asked'></iframe>\");"
                              " document.getElementById('asked').addEventListener('load',"
                              " function () { done(true); }); })")
        shell.engine.click("#asked")
        asked = self.downloads(shell, 3)[2]
        self.assertEqual((asked["frame"], asked["top"], asked["userGesture"]),
                         (OTHER + "/asked", False, True))
        self.assertFalse(asked["double"]["cancel"], "a frame's download from a person's click")

        # window.stop() while the next document is on its way.
        mark = shell.mark()
        shell.engine.evaluate("location.href = '/slow'; setTimeout(function () {"
                              " window.stop(); }, 500)", await_promise=False)
        ended = shell.wait_for("navigation-completed", after=mark, uri=PRODUCTION + "/slow")
        self.assertEqual((ended["isSuccess"], ended["webErrorStatus"]),
                         (False, "connection-aborted"))

        # A server's error answer: its document, no success, its status code.
        mark = shell.mark()
        shell.engine.evaluate("location.href = '/gone'", await_promise=False)
        ended = shell.wait_for("navigation-completed", after=mark, uri=PRODUCTION + "/gone")
        self.assertEqual((ended["isSuccess"], ended["httpStatusCode"]), (False, 404))
        self.assertEqual(shell.engine.evaluate_parsed("document.body.textContent"), "not here")

        time.sleep(1)
        self.assertEqual(shell.reports("navigate-to-string", ), [],
                         [r for r in shell.reports()[env_mark:] if r["event"] in (
                             "navigation-completed", "navigate")])
        self.assertEqual(wintool("title").stdout.strip(), "Quarnel")
        self.assertEqual(shell.stop(), 0)

    def test_an_unreachable_app_gets_the_built_in_page_then_comes_back(self):
        address = "https://localhost:47445/deals/7?tab=notes"  # nothing listens there yet
        shell = self.launch(dev_url=address,
                            env=dict(os.environ, QUARNEL_TEST_RETRY_MS="400,1500"))
        ended = shell.wait_for("navigation-completed", uri=address)
        self.assertEqual(ended["webErrorStatus"], "cannot-connect")
        page = html.unescape(shell.wait_for("navigate-to-string")["html"])
        self.assertIn('data-reason="server-unreachable"', page)
        self.assertIn(f'href="{address}"', page)
        self.assertEqual(wintool("title").stdout.strip(), "Quarnel (offline)")
        # The server comes; the next try loads the app at the address that failed.
        mark = shell.mark()
        server = Pages(47445)
        self.addCleanup(server.close)
        # A try already under way may still fail and show the engine's error page first.
        shell.wait_for("document", after=mark, uri=address, errorPage=False, timeout=30)
        self.assertEqual(shell.engine.evaluate("location.href"), address)
        self.assertEqual(wintool("title").stdout.strip(), "Quarnel")
        self.assertEqual(shell.stop(), 0)


class CrashTest(WebSideTest):
    def test_a_page_whose_renderer_crashed_is_loaded_again(self):
        self.pages.add("/", "<p id=app>app</p>")
        shell = self.started()
        mark = shell.mark()
        shell.engine.crash()
        shell.wait_for("process-failed", after=mark)
        document = shell.wait_for("document", after=mark, uri=PRODUCTION + "/", errorPage=False)
        self.assertEqual(shell.engine.evaluate_parsed("document.getElementById('app').textContent"),
                         "app")
        reply = shell.page_call("get_version_info")
        self.assertEqual((reply["ok"], reply["document"]), (True, document["number"]))
        self.assertEqual(shell.reports("navigate-to-string"), [])
        self.assertEqual(shell.stop(), 0)


if __name__ == "__main__":
    unittest.main()
