"""When the app can't be shown: the built-in page in place of the engine's error page while the
servers are down or their certificate is wrong, the app back at the failed address once they
answer, a dead web process reloaded once and the built-in page after a second death, and a bar
offering Reload when the page stops answering.

The built-in page has no address a test could serve a probe from; test builds make it post what
it sees (QUARNEL_TEST_OFFLINE_PROBE) to a plain-http report server on another loopback port. What
the shell shows natively (the bar) it writes to QUARNEL_TEST_TRACE."""
import json
import os
import socket
import subprocess
import sys
import threading
import time
from urllib.parse import urlsplit

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

from harness import PRODUCTION, WAIT, Display, E2ETestCase, Server, lines_of, page  # noqa: E402

REPORTS = "http://127.0.0.1:47481"
FAILED_PATH = "/deals/7.html?tab=notes"
# Short waits between tries, so the suite stays quick; the page's own rule is 3 s up to a minute.
QUICK = {"QUARNEL_TEST_RETRY_MS": "400,1500", "QUARNEL_TEST_HANG_MS": "300",
         "QUARNEL_TEST_OFFLINE_PROBE": REPORTS + "/report"}

APP_PAGE = page("""
window.addEventListener('load', function () {
  report({loaded: location.href, bridge: typeof window.quarnelWindows, title: document.title});
});
""")


class SilentServer:
    """Takes connections on an origin's address and answers nothing until closed."""

    def __init__(self, origin):
        parts = urlsplit(origin)
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((parts.hostname, parts.port))
        self.listener.listen()
        self.taken = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.taken.append(connection)

    def connected(self):
        with self.lock:
            return bool(self.taken)

    def stop_listening(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join()

    def close(self):
        if self.listener.fileno() >= 0:
            self.stop_listening()
        with self.lock:
            for connection in self.taken:
                connection.close()
            self.taken.clear()


def network_reason():
    # What the shell hears from the same monitor: a machine without a network says so.
    available = Gio.NetworkMonitor.get_default().get_network_available()
    return "server-unreachable" if available else "no-network"


class RecoveryTest(E2ETestCase):
    """The fixture of this module serves only reports at first; each test brings the app's server
    up (or not) itself."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = __import__("tempfile").mkdtemp(prefix="quarnel-e2e-")
        cls.display = Display()
        try:
            cls.server = Server(os.path.join(cls.tmp, "web"), plain_origins=(REPORTS,), origins=())
        except Exception:
            cls.display.stop()
            raise

    def setUp(self):
        super().setUp()
        self.trace = os.path.join(self.home, "trace.log")
        self.app_servers = []

    def tearDown(self):
        super().tearDown()
        for server in self.app_servers:
            server.stop()

    def serve_app(self, **certificate):
        server = Server(self.server.root, origins=(PRODUCTION,), **certificate)
        self.app_servers.append(server)
        return server

    def launch_shell(self, start=PRODUCTION + "/", **extra):
        env = dict(QUICK, QUARNEL_TEST_TRACE=self.trace, QUARNEL_DEV_URL=start)
        env.update(extra)
        return self.launch(env)

    def traced(self):
        return lines_of(self.trace)

    def waiting_detail(self):
        return "; trace: %r" % (self.traced(),)

    def wait_report(self, predicate, what):
        """The first report predicate holds for; a wait that fails tells the trace as well."""
        return self.wait_until(lambda: next((r for r in self.server.reports() if predicate(r)),
                                            None), what)

    def wait_traced(self, line, what=None):
        return self.wait_until(lambda: line in self.traced(), what or line)

    def titles(self, shell):
        return [line.split(None, 3)[3] if len(line.split(None, 3)) > 3 else "" for line in shell.windows()]

    def offline_report(self, reason):
        return self.wait_report(lambda r: r.get("offline", {}).get("reason") == reason,
                                "the built-in page (%s)" % reason)["offline"]

    def assert_built_in_page(self, seen, reason, failed):
        # Its own page: an opaque origin, no bridge, no host internals, no message handlers.
        self.assertEqual(seen["title"], "Quarnel (offline)")
        self.assertEqual(seen["origin"], "null")
        self.assertEqual(seen["bridge"], "undefined")
        self.assertEqual(seen["internals"], "undefined")
        self.assertEqual(seen["webkit"], "undefined")
        self.assertEqual(seen["reason"], reason)
        # Its one way on is Retry, to the address that failed.
        self.assertEqual(seen["links"], [failed])
        self.assertEqual(seen["retry"], failed)
        self.assertEqual(seen["controls"], 0)

    def test_started_with_the_servers_down_the_app_comes_by_itself_at_the_failed_address(self):
        self.server.put(PRODUCTION, "deals/7.html", APP_PAGE)
        failed = PRODUCTION + FAILED_PATH
        shell = self.launch_shell(start=failed)
        reason = network_reason()
        self.assert_built_in_page(self.offline_report(reason), reason, failed)
        self.wait_until(lambda: "Quarnel (offline)" in self.titles(shell), "the offline title")
        # It keeps trying by itself while nothing answers.
        self.wait_until(lambda: [l for l in self.traced() if l.startswith("retry ")][1:],
                        "a second try")
        self.assertEqual([l for l in self.traced() if l.startswith("retry ")][0],
                         "retry " + failed)

        self.serve_app()
        loaded = self.wait_report(lambda r: "loaded" in r, "the app")
        self.assertEqual(loaded, {"loaded": failed, "bridge": "object", "title": ""})
        self.wait_until(lambda: "Quarnel" in self.titles(shell), "the app's title back")
        self.assertNotIn("Quarnel (offline)", self.titles(shell))
        self.assertEqual(shell.close(), 0)

    def network_manager(self):
        """A stand-in NetworkManager on a private bus, through GLib's NetworkManager monitor; it
        starts with no network. Gives the shell's extra environment and the stand-in."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (bus.terminate(), bus.wait(), bus.stdout.close()))
        address = bus.stdout.readline().strip()
        manager = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "network_manager.py"), "1"],
            env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (manager.kill(), manager.wait(), manager.stdin.close(),
                                 manager.stdout.close()))
        self.assertEqual(json.loads(manager.stdout.readline())["event"], "ready")
        return dict(DBUS_SYSTEM_BUS_ADDRESS=address,
                    GIO_USE_NETWORK_MONITOR="networkmanager"), manager

    @staticmethod
    def say_connectivity(manager, value):
        manager.stdin.write("connectivity %d\n" % value)
        manager.stdin.flush()

    def test_the_network_coming_back_brings_the_app_at_once(self):
        network, manager = self.network_manager()
        self.server.put(PRODUCTION, "deals/7.html", APP_PAGE)
        failed = PRODUCTION + FAILED_PATH
        # Waits far longer than the test: only the network's return can bring the app.
        shell = self.launch_shell(start=failed, QUARNEL_TEST_RETRY_MS="600000,600000", **network)
        self.assert_built_in_page(self.offline_report("no-network"), "no-network", failed)
        self.serve_app()
        self.say_connectivity(manager, 4)
        loaded = self.wait_report(lambda r: "loaded" in r, "the app")
        self.assertEqual(loaded["loaded"], failed)
        self.assertIn("network back", self.traced())
        self.assertEqual([l for l in self.traced() if l.startswith("retry ")], ["retry " + failed])
        self.assertEqual(shell.close(), 0)

    def test_the_network_coming_back_during_a_try_is_heard_when_the_try_ends(self):
        network, manager = self.network_manager()
        self.server.put(PRODUCTION, "deals/7.html", APP_PAGE)
        failed = PRODUCTION + FAILED_PATH
        shell = self.launch_shell(start=failed, QUARNEL_TEST_RETRY_MS="600000,600000", **network)
        self.assert_built_in_page(self.offline_report("no-network"), "no-network", failed)
        # The network's first return starts a try at a server that takes the connection and
        # says nothing; the network goes and comes back again while that try runs.
        silent = SilentServer(PRODUCTION)
        self.addCleanup(silent.close)
        self.say_connectivity(manager, 4)
        self.wait_until(silent.connected, "the try at the silent server")
        self.say_connectivity(manager, 1)
        self.say_connectivity(manager, 4)
        self.wait_until(lambda: "network back while loading" in self.traced(),
                        "the second return while the try runs")
        # The app's server takes the address; the try under way fails.
        silent.stop_listening()
        self.serve_app()
        silent.close()
        loaded = self.wait_report(lambda r: "loaded" in r, "the app")
        self.assertEqual(loaded["loaded"], failed)
        self.assertEqual([l for l in self.traced() if l.startswith("retry ")],
                         ["retry " + failed] * 2)
        self.assertEqual(shell.close(), 0)

    def test_a_certificate_the_shell_cant_trust_shows_the_page_with_no_way_past_it(self):
        certificate_dir = os.path.join(self.home, "untrusted")
        os.makedirs(certificate_dir)
        cert, key = (os.path.join(certificate_dir, n) for n in ("cert.pem", "key.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.2", "-addext", "subjectAltName=IP:127.0.0.2",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        self.server.put(PRODUCTION, "index.html", APP_PAGE)
        self.serve_app(cert=cert, key=key)
        shell = self.launch_shell()
        self.assert_built_in_page(self.offline_report("not-secure"), "not-secure",
                                  PRODUCTION + "/")
        self.wait_until(lambda: [l for l in self.traced() if l.startswith("retry ")][1:],
                        "tries that fail the same way")
        self.assertFalse([r for r in self.server.reports() if "loaded" in r])
        # Every try says the same: the first failure's reason isn't lost on the next.
        self.assertEqual({r["offline"]["reason"] for r in self.server.reports() if "offline" in r},
                         {"not-secure"})
        self.assertIn("Quarnel (offline)", self.titles(shell))

        # The right certificate: the next try shows the app.
        self.app_servers.pop().stop()
        self.serve_app()
        loaded = self.wait_report(lambda r: "loaded" in r, "the app")
        self.assertEqual(loaded["loaded"], PRODUCTION + "/")
        self.assertEqual(shell.close(), 0)

    def test_no_page_or_link_reaches_the_built_in_page(self):
        builtin = "quarnel-builtin://offline/"
        # A frame, a popup, a person's click on a link, then the script's own navigation: the
        # page is still there after each to report it.
        self.server.put(PRODUCTION, "index.html", page("""
            var BUILTIN = '%s';
            window.addEventListener('pageshow', function () { report({shown: location.href}); });
            window.addEventListener('load', function () {
              var frame = document.createElement('iframe');
              frame.src = BUILTIN;
              document.body.appendChild(frame);
              window.open(BUILTIN);
              var link = document.createElement('a');
              link.href = BUILTIN;
              link.textContent = 'built-in';
              link.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;display:block';
              link.addEventListener('click', function () {
                setTimeout(function () {
                  report({clicked: true});
                  location.href = BUILTIN;
                  setTimeout(function () {
                    var seen;
                    try { seen = frame.contentWindow.location.href; } catch (e) { seen = 'opaque'; }
                    report({framed: seen, stayed: location.href});
                  }, 1500);
                }, 500);
              });
              document.body.appendChild(link);
              report({ready: true});
            });
        """ % builtin))
        self.serve_app()
        shell = self.launch_shell()
        self.wait_report(lambda r: r.get("ready"), "the page")
        window = self.wait_until(
            lambda: shell.xdotool("search", "--onlyvisible", "--name", "^Quarnel$").split(),
            "the window")[0]
        shell.xdotool("mousemove", "--window", window, "300", "300", "click", "1")
        self.wait_report(lambda r: r.get("clicked"), "the click")
        stayed = self.wait_report(lambda r: "stayed" in r, "the page after all")
        self.assertEqual(stayed["stayed"], PRODUCTION + "/")
        self.assertNotEqual(stayed["framed"], builtin)
        self.assertEqual([r["shown"] for r in self.server.reports() if "shown" in r],
                         [PRODUCTION + "/"])
        self.assertFalse([l for l in self.traced()
                          if l.startswith("offline-page") or l.startswith("committed built-in")])
        self.assertEqual(self.titles(shell), ["Quarnel"])
        self.assertEqual(shell.close(), 0)

    def web_processes(self, shell):
        out = subprocess.run(["ps", "-o", "pid=,args=", "--ppid", str(shell.proc.pid)],
                             capture_output=True, text=True).stdout
        return [int(line.split()[0]) for line in out.splitlines() if "WebKitWebProcess" in line]

    def kill_web_process(self, shell):
        pids = self.wait_until(lambda: self.web_processes(shell), "the web process")
        for pid in pids:
            os.kill(pid, 9)

    def test_a_dead_page_is_reloaded_once_and_a_second_death_shows_the_built_in_page(self):
        self.server.put(PRODUCTION, "deals/7.html", APP_PAGE)
        self.serve_app()
        failed = PRODUCTION + FAILED_PATH
        shell = self.launch_shell(start=failed)
        self.wait_report(lambda r: "loaded" in r, "the app")

        self.kill_web_process(shell)
        self.wait_until(lambda: len([r for r in self.server.reports() if "loaded" in r]) == 2,
                        "the reload")
        self.assertEqual([r["loaded"] for r in self.server.reports() if "loaded" in r],
                         [failed, failed])

        self.kill_web_process(shell)
        seen = self.offline_report("page-crashed")
        self.assert_built_in_page(seen, "page-crashed", failed)
        self.assertIn("Quarnel (offline)", self.titles(shell))
        self.assertEqual(self.traced().count("web-process ended"), 2)
        # A page that keeps dying isn't loaded again by itself.
        self.assertEqual(len([r for r in self.server.reports() if "loaded" in r]), 2)
        self.assertFalse([l for l in self.traced() if l.startswith("retry ")][1:])
        # A person's Retry (the page's one link, from the keyboard) loads it again.
        window = self.wait_until(
            lambda: shell.xdotool("search", "--onlyvisible", "--name", "^Quarnel").split(),
            "the window")[0]
        shell.xdotool("windowactivate", "--sync", window)
        shell.xdotool("key", "Tab", "Return")
        self.wait_until(lambda: len([r for r in self.server.reports() if "loaded" in r]) == 3,
                        "the page after Retry")
        self.assertEqual([r["loaded"] for r in self.server.reports() if "loaded" in r][-1], failed)
        self.wait_until(lambda: "Quarnel" in self.titles(shell), "the app's title back")
        self.assertEqual(shell.close(), 0)

    def test_a_page_that_stops_answering_gets_a_bar_whose_reload_recovers_it(self):
        self.server.put(PRODUCTION, "index.html", page("""
            window.addEventListener('load', function () {
              var button = document.createElement('button');
              button.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;';
              button.onclick = function () { report({busy: true}); for (;;) {} };
              document.body.appendChild(button);
              report({loaded: location.href});
            });
        """))
        self.serve_app()
        shell = self.launch_shell()
        self.wait_report(lambda r: "loaded" in r, "the app")
        window = self.wait_until(
            lambda: shell.xdotool("search", "--onlyvisible", "--name", "^Quarnel$").split(),
            "the window")[0]
        shell.xdotool("mousemove", "--window", window, "300", "300", "click", "1")
        self.wait_report(lambda r: r.get("busy"), "the busy page")
        def poke_until_the_bar(times):
            # People notice a hung page when it doesn't react to them.
            deadline = time.monotonic() + WAIT
            while self.traced().count("hang-bar shown") < times and time.monotonic() < deadline:
                shell.xdotool("mousemove", "--window", window, "310", "320",
                              "key", "--window", window, "a")
                time.sleep(0.3)
            self.assertEqual(self.traced().count("hang-bar shown"), times, self.traced())

        poke_until_the_bar(1)
        # A native bar in the window, not a dialog: still one window.
        self.assertEqual(len(shell.windows()), 1, shell.windows())
        # Wait: the bar goes, and comes back while the page still doesn't answer.
        shell.xdotool("windowactivate", "--sync", window)
        shell.xdotool("key", "--clearmodifiers", "alt+w")
        self.wait_traced("hang-bar hidden")
        poke_until_the_bar(2)
        self.assertEqual(len([r for r in self.server.reports() if "loaded" in r]), 1)
        shell.xdotool("windowactivate", "--sync", window)
        shell.xdotool("key", "--clearmodifiers", "alt+r")
        self.wait_traced("hang-bar reload")
        self.wait_until(lambda: len([r for r in self.server.reports() if "loaded" in r]) == 2,
                        "the reloaded page")
        self.assertIn("hang-bar hidden", self.traced())
        self.assertEqual(shell.close(), 0)
