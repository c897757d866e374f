"""What a desktop web app is expected to do beyond the page: links out of the app open in the
default browser, downloads land safely in the download folder, the app's own pages may notify,
zoom from the keyboard. Real engine under Xvfb and openbox; a stand-in `xdg-open` on PATH
records what the shell hands to the browser."""
import json
import os
import subprocess
import unittest
from urllib.parse import quote

from harness import BETA, OTHER_PORT_ORIGIN, PRODUCTION, E2ETestCase, lines_of, page

DEVELOPMENT = "http://localhost:3000"
OUTSIDE = "https://docs.outside.example"

# One full-window element per step: the test clicks the window's middle, the page runs the
# current step, reports it and shows the next.
STEPS_JS = """
var steps = %s, current = 0;
function show() {
  var s = steps[current];
  if (!s) return;
  var el = document.createElement(s.kind === 'link' ? 'a' : 'button');
  el.id = 'step';
  el.textContent = s.name;
  el.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;display:block;';
  if (s.kind === 'link') {
    el.href = s.href;
    if (s.target) el.target = s.target;
  }
  el.addEventListener('click', function () {
    report({step: s.name});
    if (s.kind === 'open') window.open(s.href);
    current += 1;
    // After the click's own default action (following the link) has run.
    setTimeout(function () { el.remove(); show(); }, 0);
  });
  document.body.appendChild(el);
  report({ready: s.name});
}
window.addEventListener('load', show);
"""

# Before the first click: what a script asks for on its own, with no person behind it, opens
# nothing, neither outside nor in place of the page.
SCRIPTED_JS = """
window.addEventListener('load', function () {
  ['%s/scripted', '/landing.html?scripted'].forEach(function (href) {
    var a = document.createElement('a');
    a.href = href;
    a.target = '_blank';
    document.body.appendChild(a);
    a.click();
    a.remove();
    window.open(href);
  });
});
""" % OUTSIDE


class BrowserBehavioursTest(E2ETestCase):
    plain_origins = (DEVELOPMENT,)

    def setUp(self):
        super().setUp()
        # The stand-in browser: records each address it is asked to open, one per line.
        self.bin = os.path.join(self.home, "bin")
        os.makedirs(self.bin)
        self.opened_log = os.path.join(self.home, "opened.log")
        script = os.path.join(self.bin, "xdg-open")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened_log)
        os.chmod(script, 0o755)
        self.downloads = os.path.join(self.home, "Downloads")

    def launch_shell(self, extra=None):
        env = {"PATH": self.bin + os.pathsep + os.environ["PATH"]}
        env.update(extra or {})
        return self.launch(env)

    def opened(self):
        return lines_of(self.opened_log)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True, check=True).stdout

    def window_id(self):
        def find():
            try:
                return self.xdotool("search", "--onlyvisible", "--name", "^Quarnel").split()[0]
            except (subprocess.CalledProcessError, IndexError):
                return None
        return self.wait_until(find, "the shell's window")

    def click_middle(self):
        self.xdotool("mousemove", "--window", self.window_id(), "300", "300", "click", "1")

    def titles(self, shell):
        return [line.split(None, 3)[3] if len(line.split(None, 3)) > 3 else "" for line in shell.windows()]

    def test_links_out_of_the_app_open_in_the_browser_and_nothing_else_does(self):
        steps = [
            {"name": "link", "kind": "link", "href": OUTSIDE + "/help?a=1&b=2"},
            {"name": "open", "kind": "open", "href": OUTSIDE + "/popup"},
            {"name": "blank", "kind": "link", "href": OUTSIDE + "/blank", "target": "_blank"},
            {"name": "mail", "kind": "link", "href": "mailto:sales@outside.example?subject=Hi"},
            {"name": "plain-http", "kind": "open", "href": "http://outside.example/"},
            {"name": "open-file", "kind": "open", "href": "file:///etc/hostname"},
            {"name": "blank-file", "kind": "link", "href": "file:///etc/hostname", "target": "_blank"},
            {"name": "link-file", "kind": "link", "href": "file:///etc/hostname"},
            {"name": "open-script", "kind": "open", "href": "javascript:report({ran:'open-script'})"},
            {"name": "blank-script", "kind": "link", "href": "javascript:report({ran:'blank-script'})",
             "target": "_blank"},
            {"name": "open-data", "kind": "open", "href": "data:text/html,<p>hi</p>"},
            {"name": "open-custom", "kind": "open", "href": "quarnel-test:anything"},
            {"name": "last", "kind": "open", "href": OUTSIDE + "/last"},
            {"name": "own", "kind": "open", "href": PRODUCTION + "/landing.html"},
        ]
        self.server.put(PRODUCTION, "index.html", page(SCRIPTED_JS + STEPS_JS % json.dumps(steps)))
        self.server.put(PRODUCTION, "landing.html", page("report({landed: location.href});"))
        shell = self.launch_shell()
        for step in steps:
            name = step["name"]
            self.server.wait_for(lambda r: r.get("ready") == name, what="step " + name)
            self.click_middle()
            self.server.wait_for(lambda r: r.get("step") == name, what="click on " + name)
        # The page stayed all along (each step reported from it), and the app's own address
        # replaced it in the same window.
        landed = self.server.wait_for(lambda r: "landed" in r, what="the own page")
        self.assertEqual(landed["landed"], PRODUCTION + "/landing.html")
        self.wait_until(lambda: len(self.opened()) >= 6, "the browser stand-in")
        self.assertEqual(self.opened(), [
            OUTSIDE + "/help?a=1&b=2",
            OUTSIDE + "/popup",
            OUTSIDE + "/blank",
            "mailto:sales@outside.example?subject=Hi",
            "http://outside.example/",
            OUTSIDE + "/last",
        ])
        self.assertEqual(len(shell.windows()), 1, shell.windows())
        self.assertFalse([r for r in self.server.reports() if "ran" in r])
        self.assertEqual(shell.close(), 0)

    def test_downloads_land_in_the_download_folder_safely(self):
        os.makedirs(self.downloads)
        with open(os.path.join(self.downloads, "report.csv"), "w") as f:
            f.write("older")
        release = os.path.join(self.home, "release-cut")

        def attachment(name, size, **extra):
            query = "name=%s&size=%d" % (quote(name), size)
            for key, value in extra.items():
                query += "&%s=%s" % (key, quote(value))
            return "/attachment?" + query

        downloads = [attachment("../../evil.sh", 2048), attachment("report.csv", 4096),
                     attachment("cut.bin", 65536, hold=release, cut="1"),
                     attachment("shortcut.url", 64)]
        # Frames download only after a person's click.
        self.server.put(PRODUCTION, "index.html", page("""
            window.addEventListener('load', function () {
              var button = document.createElement('button');
              button.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;';
              button.onclick = function () {
                %s.forEach(function (src) {
                  var frame = document.createElement('iframe');
                  frame.src = src;
                  document.documentElement.appendChild(frame);
                });
                report({started: true});
              };
              document.body.appendChild(button);
              report({ready: 'downloads'});
            });
        """ % json.dumps(downloads)))
        shell = self.launch_shell()
        self.server.wait_for(lambda r: r.get("ready") == "downloads", what="the page")
        self.click_middle()

        def names():
            try:
                return sorted(os.listdir(self.downloads))
            except FileNotFoundError:
                return []

        # The first two complete; the third is held half-way with its partial file present.
        self.wait_until(lambda: "report (1).csv" in names() and "cut.bin.part" in names()
                        and "shortcut.url.download" in names()
                        and any(n.endswith("evil.sh") for n in names()), "the downloads")
        evil = [n for n in names() if n.endswith("evil.sh")]
        self.assertEqual(evil, ["evil.sh"])
        self.assertEqual(os.path.getsize(os.path.join(self.downloads, "evil.sh")), 2048)
        self.assertFalse(os.path.exists(os.path.join(self.home, "evil.sh")))
        with open(os.path.join(self.downloads, "report.csv")) as f:
            self.assertEqual(f.read(), "older")
        self.assertEqual(os.path.getsize(os.path.join(self.downloads, "report (1).csv")), 4096)
        # Where each came from, as file managers read it.
        saved = os.path.join(self.downloads, "report (1).csv")
        self.assertEqual(os.getxattr(saved, "user.xdg.origin.url").decode(),
                         PRODUCTION + attachment("report.csv", 4096))
        self.assertEqual(os.getxattr(saved, "user.xdg.referrer.url").decode(), PRODUCTION + "/")

        # While it runs the title bar shows it; the cut leaves nothing behind and the title
        # goes back.
        self.wait_until(lambda: any("Downloading cut.bin" in t for t in self.titles(shell)),
                        "the progress title")
        open(release, "w").close()
        self.wait_until(lambda: "cut.bin.part" not in names(), "the partial file to go")
        self.assertEqual(names(), ["evil.sh", "report (1).csv", "report.csv",
                                   "shortcut.url.download"])
        self.wait_until(lambda: self.titles(shell) == ["Quarnel"], "the title to come back")
        self.assertEqual(shell.close(), 0)

    def test_a_frame_downloads_nothing_without_a_click_and_the_apps_own_page_does(self):
        os.makedirs(self.downloads)
        held = os.path.join(self.home, "release-held")
        # Frames of another origin try on their own: a file one makes, and the other's own
        # navigation to an attachment (held half-way, so an allowed one would leave its partial
        # file behind).
        self.server.put(OTHER_PORT_ORIGIN, "made.html", page("""
            window.addEventListener('load', function () {
              var a = document.createElement('a');
              a.href = URL.createObjectURL(new Blob(['made in a frame']));
              a.download = 'frame-made.txt';
              document.body.appendChild(a);
              a.click();
              parent.postMessage('tried', '*');
            });
        """))
        self.server.put(OTHER_PORT_ORIGIN, "navigated.html", page("""
            window.addEventListener('load', function () {
              parent.postMessage('tried', '*');
              location.href = '/attachment?name=sneaky.bin&size=65536&hold=%s';
            });
        """ % quote(held)))
        # A frame of the app's with a link a person clicks (a person's click on a link to
        # another origin opens in the browser, from any frame).
        self.server.put(PRODUCTION, "clicked.html", page("", """
            <a href='/attachment?name=clicked.bin&size=1024'
               style='position:fixed;left:0;top:0;width:100vw;height:100vh;display:block'>get</a>
        """))
        # The app's own page exports with no click, as a script does after a fetch, once the
        # frames have tried.
        self.server.put(PRODUCTION, "index.html", page("""
            var tried = 0;
            window.addEventListener('message', function (e) {
              if (e.data !== 'tried' || ++tried < 2) return;
              var a = document.createElement('a');
              a.href = '/attachment?name=own-export.csv&size=512';
              a.download = 'own-export.csv';
              document.body.appendChild(a);
              a.click();
            });
        """, """
            <iframe src='/clicked.html'
                    style='position:fixed;left:0;top:0;width:100vw;height:100vh;border:0'></iframe>
            <iframe src='%(other)s/made.html' style='position:fixed;right:0;bottom:0;width:4px;height:4px;border:0'></iframe>
            <iframe src='%(other)s/navigated.html' style='position:fixed;right:8px;bottom:0;width:4px;height:4px;border:0'></iframe>
        """ % {"other": OTHER_PORT_ORIGIN}))
        shell = self.launch_shell()

        def names():
            return sorted(os.listdir(self.downloads))

        self.wait_until(lambda: "own-export.csv" in names(), "the page's own export")
        self.click_middle()
        self.wait_until(lambda: "clicked.bin" in names(), "the clicked download")
        self.assertEqual(names(), ["clicked.bin", "own-export.csv"])
        open(held, "w").close()
        self.assertEqual(shell.close(), 0)

    def test_a_frames_redirect_takes_no_gesture_from_a_click_elsewhere(self):
        os.makedirs(self.downloads)
        held = os.path.join(self.home, "release-redirect")
        # A frame of another origin starts a redirect on its own, which the server holds until
        # a person has clicked in another frame; it then leads to an attachment.
        sneaky = "/attachment?name=sneaky.bin&size=1024&report=1"
        self.server.put(OTHER_PORT_ORIGIN, "redirecting.html", page("""
            window.addEventListener('load', function () {
              location.href = '/redirect?to=%s&hold=%s';
            });
        """ % (quote(sneaky, safe=""), quote(held))))
        # The app's frame: the first click goes to another of its pages, the second to an
        # address that redirects to an attachment, which a person's click may download.
        link = ("<a href='%s' style='position:fixed;left:0;top:0;width:100vw;height:100vh;"
                "display:block'>next</a>")
        self.server.put(PRODUCTION, "first.html", page("report({ready: 'first'});",
                                                       link % "/second.html"))
        self.server.put(PRODUCTION, "second.html", page(
            "report({ready: 'second'});",
            link % ("/redirect?to=" + quote("/attachment?name=clicked.bin&size=1024", safe=""))))
        self.server.put(PRODUCTION, "index.html", page("", """
            <iframe src='/first.html'
                    style='position:fixed;left:0;top:0;width:100vw;height:100vh;border:0'></iframe>
            <iframe src='%s/redirecting.html'
                    style='position:fixed;right:0;bottom:0;width:4px;height:4px;border:0'></iframe>
        """ % OTHER_PORT_ORIGIN))
        shell = self.launch_shell()
        self.server.wait_for(lambda r: "redirectHeld" in r, what="the frame's held redirect")
        self.server.wait_for(lambda r: r.get("ready") == "first", what="the app's frame")
        self.click_middle()
        self.server.wait_for(lambda r: r.get("ready") == "second", what="the clicked page")
        # The person's click is the last navigation the engine reported when the frame's
        # redirect comes.
        open(held, "w").close()
        self.server.wait_for(lambda r: r.get("attachment") == "sneaky.bin",
                             what="the redirect followed")
        self.click_middle()
        self.wait_until(lambda: "clicked.bin" in os.listdir(self.downloads), "the clicked download")
        self.assertEqual(sorted(os.listdir(self.downloads)), ["clicked.bin"])
        self.assertEqual(shell.close(), 0)

    def test_one_click_opens_a_limited_number_of_addresses_outside(self):
        steps = STEPS_JS % json.dumps([{"name": "flood", "kind": "flood", "href": OUTSIDE + "/flood/"}])
        self.server.put(PRODUCTION, "index.html", page(steps.replace(
            "if (s.kind === 'open') window.open(s.href);",
            "if (s.kind === 'flood') for (var i = 0; i < 40; i++) window.open(s.href + i);")))
        shell = self.launch_shell()
        self.server.wait_for(lambda r: r.get("ready") == "flood", what="the page")
        self.click_middle()
        self.server.wait_for(lambda r: r.get("step") == "flood", what="the click")
        self.wait_until(lambda: len(self.opened()) >= 8, "the browser stand-in")
        self.assertEqual(len(shell.windows()), 1, shell.windows())
        self.assertEqual(shell.close(), 0)
        # A burst of eight of the forty asked for (one more had the loop taken two seconds).
        flood = [line for line in self.opened() if "/flood/" in line]
        self.assertLessEqual(len(flood), 9, flood)

    def notification_probe(self, tag, next_page):
        # Pages ask after a click, as browsers expect of them.
        return page("""
            window.addEventListener('load', function () {
              var button = document.createElement('button');
              button.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;';
              button.onclick = function () {
                Notification.requestPermission().then(function (answer) {
                  report({tag: '%s', answer: answer, permission: Notification.permission});
                  %s
                });
              };
              document.body.appendChild(button);
              report({ready: '%s'});
            });
        """ % (tag, "location.href = '%s';" % next_page if next_page else "", tag))

    def ask(self, tag):
        self.server.wait_for(lambda r: r.get("ready") == tag, what="page " + tag)
        self.click_middle()
        r = self.server.wait_for(lambda r: r.get("tag") == tag, what="permission of " + tag)
        return r["answer"], r["permission"]

    def test_only_the_apps_own_pages_may_notify(self):
        self.server.put(PRODUCTION, "index.html",
                        self.notification_probe("production", BETA + "/index.html"))
        # The other origin shares the production host, and so its folder on the server.
        self.server.put(BETA, "index.html",
                        self.notification_probe("beta", OTHER_PORT_ORIGIN + "/other.html"))
        self.server.put(OTHER_PORT_ORIGIN, "other.html",
                        self.notification_probe("other", DEVELOPMENT + "/index.html"))
        self.server.put(DEVELOPMENT, "index.html", self.notification_probe("development", None))
        shell = self.launch_shell()
        self.assertEqual(self.ask("production"), ("granted", "granted"))
        self.assertEqual(self.ask("beta"), ("granted", "granted"))
        self.assertEqual(self.ask("other"), ("denied", "denied"))
        # Not named by the run: the development address is any other page.
        self.assertEqual(self.ask("development"), ("denied", "denied"))
        self.assertEqual(shell.close(), 0)

        self.server.clear_reports()
        development = self.launch_shell({"QUARNEL_DEV_URL": DEVELOPMENT + "/"})
        self.assertEqual(self.ask("development"), ("granted", "granted"))
        self.assertEqual(development.close(), 0)

    def test_zoom_and_print_from_the_keyboard_and_wheel(self):
        self.server.put(PRODUCTION, "index.html", page("""
            function tell() { report({width: window.innerWidth}); }
            window.addEventListener('resize', tell);
            window.addEventListener('load', tell);
        """))
        shell = self.launch_shell()
        first = self.server.wait_for(lambda r: "width" in r, what="the first width")["width"]
        window = self.window_id()
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("mousemove", "--window", window, "300", "300")
        # Zoom scales CSS pixels: the page's width in them shrinks as it grows.
        steps = ((("key", "--clearmodifiers", "ctrl+plus"), 1.1),
                 (("key", "--clearmodifiers", "ctrl+plus"), 1.25),
                 (("key", "--clearmodifiers", "ctrl+0"), 1.0),
                 (("key", "--clearmodifiers", "ctrl+minus"), 0.9),
                 (("keydown", "ctrl", "click", "4", "keyup", "ctrl"), 1.0),
                 (("keydown", "ctrl", "click", "4", "keyup", "ctrl"), 1.1),
                 (("keydown", "ctrl", "click", "5", "keyup", "ctrl"), 1.0))
        for args, factor in steps:
            self.server.clear_reports()
            self.xdotool(*args)
            want = round(first / factor)
            self.server.wait_for(lambda r: abs(r.get("width", -100) - want) <= 1,
                                 what="width %d after %s" % (want, " ".join(args)))

        self.xdotool("key", "--clearmodifiers", "ctrl+p")
        self.wait_until(lambda: len(shell.windows()) == 2, "the print dialog")
        self.xdotool("key", "Escape")
        self.wait_until(lambda: len(shell.windows()) == 1, "the print dialog to close")
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
