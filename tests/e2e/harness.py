"""Runs the real shell under Xvfb and openbox against the loopback HTTPS fixture.

Pages report what they see by POSTing to /report; a test waits for those reports.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
SHELL = os.environ["QUARNEL_E2E_SHELL"]
CA_DIR = os.environ["QUARNEL_E2E_CA_DIR"]
PRODUCTION = os.environ["QUARNEL_E2E_PRODUCTION_ORIGIN"]
BETA = os.environ["QUARNEL_E2E_BETA_ORIGIN"]
# A second port on the production host: same host, another origin.
OTHER_PORT_ORIGIN = PRODUCTION.rsplit(":", 1)[0] + ":47444"
WAIT = 30.0

REPORT_JS = """
function report(o) {
  var x = new XMLHttpRequest();
  x.open('POST', '/report', false);
  x.send(JSON.stringify(o));
}
"""


def page(script, body=""):
    return ("<!doctype html><html><head><meta charset='utf-8'><script>" + REPORT_JS + script +
            "</script></head><body>" + body + "</body></html>")


def lines_of(path):
    """The lines of a file another process writes; none while it doesn't exist yet."""
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def netloc(origin):
    return urlsplit(origin).netloc


class Display:
    """An Xvfb display with openbox, for the whole test module."""

    def __init__(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                     pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        env = dict(os.environ, DISPLAY=self.name)
        self.wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def stop(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            p.wait()


class Server:
    """The fixture server on the production and beta addresses (and one more port)."""

    def __init__(self, root, plain_origins=(), origins=None, cert=None, key=None):
        """`origins`: the https origins served (the three above when None); `cert` and `key`:
        another certificate than the test authority's."""
        self.root = root
        if origins is None:
            origins = (PRODUCTION, BETA, OTHER_PORT_ORIGIN)
        binds = [netloc(origin) for origin in origins]
        args = ["/usr/bin/python3", os.path.join(HERE, "fixture_server.py"), "--root", root,
                "--cert", cert or os.path.join(CA_DIR, "server.pem"),
                "--key", key or os.path.join(CA_DIR, "server.key")]
        for b in binds:
            args += ["--bind", b]
        for origin in plain_origins:
            args += ["--plain-bind", netloc(origin)]
        # The addresses are fixed; a server of an earlier test may still be letting go of them.
        deadline = time.monotonic() + 15
        errors = os.path.join(os.path.dirname(root), "fixture-server.err")
        while True:
            with open(errors, "w") as err:
                self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, text=True)
            if self.proc.stdout.readline().strip() == "ready":
                break
            self.proc.wait()
            with open(errors) as err:
                error = err.read()
            if time.monotonic() > deadline:
                raise RuntimeError("fixture server did not start: " + error)
            time.sleep(0.5)

    def site(self, origin):
        path = os.path.join(self.root, urlsplit(origin).hostname)
        os.makedirs(path, exist_ok=True)
        return path

    def put(self, origin, path, content, mode="w"):
        full = os.path.join(self.site(origin), path.lstrip("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, mode) as f:
            f.write(content)
        return full

    def reports(self):
        try:
            with open(os.path.join(self.root, "reports.log"), encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def clear_reports(self):
        try:
            os.remove(os.path.join(self.root, "reports.log"))
        except FileNotFoundError:
            pass

    def wait_for(self, predicate, timeout=WAIT, what="report"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for r in self.reports():
                if predicate(r):
                    return r
            time.sleep(0.05)
        raise AssertionError("no %s arrived; reports: %r" % (what, self.reports()))

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Shell:
    """One run of the shell with its own per-user folders."""

    def __init__(self, display, home, extra_env=None, binary=SHELL):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUARNEL_")}
        env.update({
            "DISPLAY": display.name,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "TMPDIR": os.path.join(home, "tmp"),
        })
        os.makedirs(env["TMPDIR"], exist_ok=True)
        env.update(extra_env or {})
        self.display = display
        self.proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def windows(self):
        out = subprocess.run(["wmctrl", "-l"], env=dict(os.environ, DISPLAY=self.display.name),
                             capture_output=True, text=True).stdout
        return [line for line in out.splitlines() if line.strip()]

    def wmctrl(self, *args):
        subprocess.run(["wmctrl", *args], env=dict(os.environ, DISPLAY=self.display.name), check=False)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True, check=False).stdout

    def close(self, timeout=WAIT):
        """Closes the window the way a user does and returns the exit code."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.wmctrl("-c", "Quarnel")
            try:
                return self.proc.wait(timeout=1)
            except subprocess.TimeoutExpired:
                pass
        return self.proc.poll()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()

    def wait(self, timeout=WAIT):
        code = self.proc.wait(timeout=timeout)
        self.stdout, self.stderr = self.proc.communicate()
        return code


class E2ETestCase(unittest.TestCase):
    """Shares one display and one fixture server per module; each test gets a fresh home."""

    # Plain-http origins the fixture also serves for this module, e.g. "http://localhost:3000".
    plain_origins = ()

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quarnel-e2e-")
        cls.display = Display()
        try:
            cls.server = Server(os.path.join(cls.tmp, "web"), cls.plain_origins)
        except Exception:
            cls.display.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.display.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.tmp)
        self.server.clear_reports()
        self.shells = []

    def tearDown(self):
        for s in self.shells:
            s.kill()

    def wait_until(self, predicate, what, timeout=WAIT):
        """Polls predicate() until it gives something true, and returns that."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s%s" % (what, self.waiting_detail()))

    def waiting_detail(self):
        """What a test case adds to a wait's failure: the shell's trace, the reports."""
        return ""

    def launch(self, extra_env=None, binary=SHELL):
        shell = Shell(self.display, self.home, extra_env, binary)
        self.shells.append(shell)
        return shell

    def channel_file(self):
        return os.path.join(self.home, "config", "app.quarnel", "channel.json")

    def write_channel_file(self, content):
        path = self.channel_file()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
