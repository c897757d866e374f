"""The keys people expect of a browser window, find in page, spelling in text fields, and a
notification that brings the window back. Real engine under Xvfb and openbox; what the shell shows
natively (the find bar's count) test builds write to QUARNEL_TEST_TRACE."""
import json
import os
import queue
import subprocess
import sys
import threading
import time
import unittest

from harness import PRODUCTION, WAIT, E2ETestCase, lines_of, page

# Each showing of a page (a load, a reload, a step through history) is one report.
SHOWN_JS = """
window.addEventListener('pageshow', function (e) {
  report({shown: location.pathname, persisted: e.persisted});
});
"""
FULL_LINK = ("<a id='go' href='/second.html' style='position:fixed;left:0;top:0;width:100vw;"
             "height:100vh;display:block'>next</a>")


class BrowserKeysTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.trace = os.path.join(self.home, "trace.log")

    def launch_shell(self, extra=None):
        env = {"QUARNEL_TEST_TRACE": self.trace, "LANG": "en_US.UTF-8", "LANGUAGE": "en_US:en"}
        env.update(extra or {})
        return self.launch(env)

    def traced(self):
        return lines_of(self.trace)

    def waiting_detail(self):
        return "; trace %r; reports %r" % (self.traced(), self.server.reports())

    def window(self, shell):
        return self.wait_until(
            lambda: shell.xdotool("search", "--onlyvisible", "--name", "^Quarnel$").split(),
            "the window")[0]

    def activate(self, shell):
        window = self.window(shell)
        shell.xdotool("windowactivate", "--sync", window)
        shell.xdotool("mousemove", "--window", window, "300", "300")
        return window

    def shown(self):
        return [r["shown"] for r in self.server.reports() if "shown" in r]

    def wait_shown(self, count):
        return self.wait_until(lambda: len(self.shown()) >= count and self.shown(),
                               "%d showings" % count)

    def test_reload_and_history_keys_and_buttons(self):
        start = "/keys.logged.html"
        self.server.put(PRODUCTION, start, page(SHOWN_JS, FULL_LINK))
        self.server.put(PRODUCTION, "second.html", page(SHOWN_JS))
        shell = self.launch_shell({"QUARNEL_DEV_URL": PRODUCTION + start})
        self.wait_shown(1)
        self.activate(shell)
        # Each reload key: the server hears the page once more, past any cache when asked to.
        keys = [("F5", None), ("ctrl+r", None), ("ctrl+shift+r", "no-cache"),
                ("shift+F5", "no-cache")]
        for n, (key, cache) in enumerate(keys, start=2):
            shell.xdotool("key", "--clearmodifiers", key)
            self.assertEqual(self.wait_shown(n), [start] * n, key)
            asked = [r for r in self.server.reports() if "get" in r][-1]
            self.assertEqual(asked["cacheControl"], cache, key)
        self.assertEqual(len([r for r in self.server.reports() if "get" in r]), 5)

        shell.xdotool("click", "1")
        self.wait_shown(6)
        steps = [("key", "alt+Left", start), ("key", "alt+Right", "/second.html"),
                 ("click", "8", start), ("click", "9", "/second.html")]
        for n, (how, what, where) in enumerate(steps, start=7):
            self.activate(shell)
            if how == "key":
                shell.xdotool("key", "--clearmodifiers", what)
            else:
                shell.xdotool("click", what)
            self.assertEqual(self.wait_shown(n)[n - 1], where, what)
        self.assertEqual(self.shown(), [start] * 5 + ["/second.html", start, "/second.html",
                                                      start, "/second.html"])
        self.assertEqual(shell.close(), 0)

    def test_escape_stops_a_load_and_otherwise_stays_with_the_page(self):
        # The image never finishes: the page's load goes on until it is stopped, and the server
        # sees the engine drop it.
        self.server.put(PRODUCTION, "index.html", page("""
            document.addEventListener('keydown', function (e) { report({key: e.key}); });
            report({started: true});
        """, "<img src='/slow/picture.png'>"))
        shell = self.launch_shell()
        self.server.wait_for(lambda r: r.get("started"), what="the page")
        self.activate(shell)
        time.sleep(0.5)
        self.assertFalse([r for r in self.server.reports() if "slowAborted" in r])
        shell.xdotool("key", "Escape")
        self.server.wait_for(lambda r: r.get("slowAborted") == "/slow/picture.png",
                             what="the stopped load")
        # With nothing loading, Esc is the page's.
        shell.xdotool("key", "Escape")
        self.assertEqual(self.server.wait_for(lambda r: "key" in r, what="the page's Esc"),
                         {"key": "Escape"})
        self.assertEqual([r for r in self.server.reports() if "key" in r], [{"key": "Escape"}])
        self.assertEqual(shell.close(), 0)

    def test_find_counts_and_steps_through_matches_and_esc_closes_it(self):
        self.server.put(PRODUCTION, "index.html", page("""
            document.addEventListener('selectionchange', function () {
              var s = getSelection();
              if (!s.rangeCount || !s.toString()) return;
              var el = s.getRangeAt(0).startContainer.parentElement;
              report({selected: s.toString(), at: el.id});
            });
            window.addEventListener('load', function () { report({ready: true}); });
        """, "<p id='one'>An apple a day.</p><p id='two'>Another Apple</p>"
             "<p>pear</p><p id='three'>apples and pears</p>"))
        shell = self.launch_shell()
        self.server.wait_for(lambda r: r.get("ready"), what="the page")
        self.activate(shell)
        shell.xdotool("key", "--clearmodifiers", "ctrl+f")
        self.wait_until(lambda: "find-bar open" in self.traced(), "the find bar")
        shell.xdotool("type", "--delay", "50", "apple")
        self.wait_until(lambda: "find-count 3 matches" in self.traced(), "the count")
        first = self.server.wait_for(lambda r: "selected" in r, what="the first match")
        self.assertEqual(first["at"], "one")

        def moves(key, want):
            self.server.clear_reports()
            shell.xdotool("key", "--clearmodifiers", key)
            got = self.server.wait_for(lambda r: "selected" in r, what=key)
            self.assertEqual((got["selected"].lower(), got["at"]), ("apple", want), key)

        moves("Return", "two")
        moves("Return", "three")
        moves("Return", "one")  # round again
        moves("shift+Return", "three")
        shell.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        shell.xdotool("type", "--delay", "50", "kiwi")
        self.wait_until(lambda: "find-count No matches" in self.traced(), "no match")
        shell.xdotool("key", "Escape")
        self.wait_until(lambda: "find-bar closed" in self.traced(), "the bar to close")
        self.assertEqual(shell.close(), 0)

    def test_a_page_menus_accelerators_come_before_the_browser_keys(self):
        # Reload, print and zoom each give way to a menu item on the same key.
        keys = [("refresh-deals", "Ctrl+R", "ctrl+r"), ("print-deal", "Ctrl+P", "ctrl+p"),
                ("bigger", "Ctrl+=", "ctrl+equal")]
        items = ", ".join("{kind: 'item', id: '%s', text: '%s', accelerator: '%s'}" % (i, i, a)
                          for i, a, _ in keys)
        self.server.put(PRODUCTION, "index.html", page(SHOWN_JS + """
            var host = window.__hostInternals;
            var chosen = host.registerCallback(function (id) { report({chosen: id}); });
            host.invoke('host:menu.new', {kind: 'menu', handler: chosen, items: [
              {kind: 'submenu', text: '&View', items: [%s]}]})
              .then(JSON.parse)
              .then(function (menu) { return host.invoke('host:menu.set_as_window_menu', {rid: menu.rid}); })
              .then(function () { report({menu: true}); }, function (e) { report({menu: String(e)}); });
        """ % items))
        shell = self.launch_shell()
        self.assertIs(self.server.wait_for(lambda r: "menu" in r, what="the menu")["menu"], True)
        self.activate(shell)
        for count, (item, _, key) in enumerate(keys, 1):
            with self.subTest(key=key):
                shell.xdotool("key", "--clearmodifiers", key)
                self.wait_until(lambda: len([r for r in self.server.reports()
                                             if "chosen" in r]) >= count, "the item " + item)
        self.assertEqual([r["chosen"] for r in self.server.reports() if "chosen" in r],
                         [item for item, _, _ in keys])
        # F5 isn't the menu's: it reloads.
        shell.xdotool("key", "F5")
        self.wait_shown(2)
        self.assertEqual(len([r for r in self.server.reports() if "chosen" in r]), len(keys))
        self.assertEqual(shell.close(), 0)

    def test_a_misspelled_word_is_marked_with_suggestions_in_the_context_menu(self):
        self.server.put(PRODUCTION, "index.html", page("""
            window.addEventListener('load', function () {
              var field = document.getElementById('field');
              field.addEventListener('input', function () { report({value: field.value}); });
              field.focus();
              field.setSelectionRange(field.value.length, field.value.length);
              report({ready: true});
            });
        """, "<textarea id='field' spellcheck='true' style='position:fixed;left:0;top:0;"
             "width:100vw;height:100vh;font:48px sans-serif;margin:0;padding:0;border:0'>"
             "speling</textarea>"))
        shell = self.launch_shell()
        self.server.wait_for(lambda r: r.get("ready"), what="the page")
        window = self.activate(shell)
        # Checking runs as the person types: a space after the word marks it.
        shell.xdotool("key", "End", "space")
        self.server.wait_for(lambda r: r.get("value") == "speling ", what="the typed space")
        # The engine offers its suggestions first in the menu of a marked word; the first one
        # replaces it.
        shell.xdotool("mousemove", "--window", window, "60", "30", "click", "3")
        self.wait_until(lambda: any(l.startswith("context-menu ") for l in self.traced()),
                        "the context menu")
        menu = [l for l in self.traced() if l.startswith("context-menu ")][-1].split()
        guesses = [item.split(":", 1)[1] for item in menu if item.startswith("spelling-guess:")]
        self.assertIn("spelling", guesses)
        self.assertTrue(menu[1].startswith("spelling-guess:"), menu)
        shell.xdotool("key", "Down", "Return")
        self.server.wait_for(lambda r: r.get("value") == guesses[0] + " ", what="the suggestion")
        self.assertEqual(shell.close(), 0)

    def test_clicking_a_notification_brings_the_window_back(self):
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (daemon.terminate(), daemon.wait()))
        address = daemon.stdout.readline().strip()
        notifications = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "notification_daemon.py")],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (notifications.kill(), notifications.wait()))
        events = queue.Queue()
        threading.Thread(target=lambda: [events.put(json.loads(l)) for l in notifications.stdout],
                         daemon=True).start()

        def event(kind):
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline:
                try:
                    e = events.get(timeout=0.5)
                except queue.Empty:
                    continue
                if e["event"] == kind:
                    return e
            raise AssertionError("no %s from the notification server" % kind)

        event("ready")
        self.server.put(PRODUCTION, "index.html", page("""
            window.addEventListener('load', function () {
              var n = new Notification('Deal won', {body: 'Tailspin Toys signed'});
              n.onclick = function () { report({clicked: true}); };
              n.onshow = function () { report({notified: true}); };
              report({ready: true});
            });
        """))
        shell = self.launch_shell({"DBUS_SESSION_BUS_ADDRESS": address})
        self.server.wait_for(lambda r: r.get("ready"), what="the page")
        shown = event("notify")
        self.assertEqual(shown["summary"], "Deal won")
        window = self.window(shell)
        shell.xdotool("windowminimize", "--sync", window)
        self.wait_until(lambda: shell.xdotool("getactivewindow").strip() != window,
                        "the window to lose focus")
        notifications.stdin.write("click %d\n" % shown["id"])
        notifications.stdin.flush()
        self.server.wait_for(lambda r: r.get("clicked"), what="the page's click")
        self.wait_until(lambda: shell.xdotool("getactivewindow").strip() == window,
                        "the window raised and focused")
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
