"""Runs quarnel.exe under Wine with the WebView2 double as its WebView2Loader.dll, and talks to
the double over its loopback channel.

    with Shell(wine, exe, dll, dev_url="https://localhost:47443/") as shell:
        shell.wait_for("document")
        reply = shell.page_call("get_version_info")
        code = shell.stop()

The double connects to the port in QUARNEL_WEBVIEW2_DOUBLE at its first exported call and sends
one JSON object a line: reports {"event": ...} and replies {"reply": id, ...} to the commands
{"cmd": ..., "id": id, ...} sent here. Each connection is a session of its own (a shell that
starts another, or makes a new environment after releasing everything, connects again); calls
go to the newest session unless one is named. Standard library only.
"""
import itertools
import json
import os
import random
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

DEFAULT_TIMEOUT = 60


class DoubleError(Exception):
    """The double or the program did not do what was waited for."""


class Session:
    """One connection of the double: its hello, its reports in order, the replies it sent."""

    def __init__(self, shell, connection):
        self._shell = shell
        self._connection = connection
        self._send_lock = threading.Lock()
        self.hello = None
        self.reports = []
        self.replies = {}
        self.ended = False
        self._reader = threading.Thread(target=self._read, daemon=True)

    def start(self, configuration):
        # The double waits for its configuration before the shell goes on.
        self.send(dict(configuration, cmd="configure", id=0))
        self._reader.start()

    def send(self, message):
        data = (json.dumps(message) + "\n").encode("utf-8")
        with self._send_lock:
            self._connection.sendall(data)

    def _read(self):
        buffer = b""
        cond = self._shell.cond
        try:
            while True:
                chunk = self._connection.recv(65536)
                if not chunk:
                    break
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    if not line.strip():
                        continue
                    message = json.loads(line.decode("utf-8"))
                    with cond:
                        if "reply" in message:
                            self.replies[message["reply"]] = message
                        elif message.get("event") == "hello" and self.hello is None:
                            self.hello = message
                        else:
                            self.reports.append(message)
                        cond.notify_all()
        except OSError:
            pass
        finally:
            with cond:
                self.ended = True
                cond.notify_all()
            self._connection.close()

    def close(self):
        try:
            self._connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._reader.join(timeout=10)


def _matcher(what, fields):
    if callable(what):
        return lambda report: what(report) and all(report.get(k) == v for k, v in fields.items())
    return lambda report: report.get("event") == what and all(
        report.get(k) == v for k, v in fields.items())


class Shell:
    """quarnel.exe (or another host of the double) with the double beside it, in a fresh
    folder, under Wine."""

    def __init__(self, wine, exe, dll, *, prefix=None, dev_url=None, env=None, addresses=(),
                 fail=None, version=None, args=(), folder=None, engine=False,
                 superseded_completion=None):
        self.wine = wine
        self.cond = threading.Condition()
        self.sessions = []
        self._ids = itertools.count(1)
        # The page's own calls count from 1; ours start far away from them.
        self._page_ids = itertools.count(random.randrange(1 << 40, 1 << 41))
        self._configuration = {"addresses": list(addresses), "engine": bool(engine)}
        if superseded_completion:
            self._configuration["supersededCompletion"] = superseded_completion
        self._document_keys = {}  # session -> document number -> the key played for it
        # With engine=True, Chromium decides the web side (chromium.py); the harness no longer
        # plays the page.
        self.engine = None
        if engine:
            from chromium import Engine
            self.engine = Engine(self)

        self.folder = folder or tempfile.mkdtemp(prefix="quarnel-double-")
        self._own_folder = folder is None
        self.exe = os.path.join(self.folder, os.path.basename(exe))
        shutil.copy2(exe, self.exe)
        shutil.copy2(dll, os.path.join(self.folder, "WebView2Loader.dll"))

        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()

        environment = dict(os.environ if env is None else env)
        environment.update(WINEDEBUG="-all", QUARNEL_WEBVIEW2_DOUBLE=str(self.port),
                           QUARNEL_TEST_NO_DIALOGS="1")
        if prefix:
            environment["WINEPREFIX"] = prefix
        environment.pop("QUARNEL_DEV_URL", None)
        if dev_url is not None:
            environment["QUARNEL_DEV_URL"] = dev_url
        if fail:
            environment["QUARNEL_WEBVIEW2_DOUBLE_FAIL"] = ",".join(
                f"{call}={code:#x}" if isinstance(code, int) else f"{call}={code}"
                for call, code in dict(fail).items())
        if version is not None:
            environment["QUARNEL_WEBVIEW2_DOUBLE_VERSION"] = version
        self.env = environment
        self._stdout = open(os.path.join(self.folder, "stdout.txt"), "wb")
        self._stderr = open(os.path.join(self.folder, "stderr.txt"), "wb")
        self.process = subprocess.Popen([wine, self.exe, *args], env=environment,
                                        cwd=self.folder, stdin=subprocess.DEVNULL,
                                        stdout=self._stdout, stderr=self._stderr)

    # ---- connections ----

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            session = Session(self, connection)
            with self.cond:
                self.sessions.append(session)
                self.cond.notify_all()
            session.start(self._configuration)

    def session(self, index=-1, timeout=DEFAULT_TIMEOUT):
        """The session by order of connection (the newest by default), once it said hello."""
        def ready():
            if index >= 0:
                return len(self.sessions) > index and self.sessions[index].hello is not None
            return bool(self.sessions) and self.sessions[index].hello is not None
        self._wait(ready, timeout, "the double's connection")
        return self.sessions[index]

    def _wait(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not condition():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise DoubleError(f"gave up waiting for {what}; {self._summary()}")
                self.cond.wait(min(left, 0.5))

    def _summary(self):
        kinds = [r.get("event") for s in self.sessions for r in s.reports]
        return (f"process exit code {self.process.poll()}, {len(self.sessions)} session(s), "
                f"reports {kinds[-40:]}, stderr: {self.stderr_text()[-2000:]!r}")

    # ---- commands and reports ----

    def call(self, cmd, *, timeout=DEFAULT_TIMEOUT, session=None, **fields):
        """Sends a command and returns its reply (a dict; "error" names a refusal)."""
        target = session or self.session()
        command_id = next(self._ids)
        target.send(dict(fields, cmd=cmd, id=command_id))
        self._wait(lambda: command_id in target.replies or target.ended, timeout,
                   f"the reply to {cmd}")
        if command_id not in target.replies:
            raise DoubleError(f"the session ended before replying to {cmd}; {self._summary()}")
        return target.replies[command_id]

    def reports(self, kind=None, *, session=None):
        target = session or self.session()
        with self.cond:
            return [r for r in target.reports if kind is None or r.get("event") == kind]

    def mark(self, *, session=None):
        """A position in the reports, for wait_for(..., after=mark)."""
        target = session or self.session()
        with self.cond:
            return len(target.reports)

    def wait_for(self, what, timeout=DEFAULT_TIMEOUT, *, session=None, after=0, **fields):
        """The first report from `after` on that matches: an event name (plus fields that must
        be equal) or a predicate."""
        target = session or self.session(timeout=timeout)
        match = _matcher(what, fields)
        found = []

        def seen():
            found[:] = [r for r in target.reports[after:] if match(r)][:1]
            return bool(found) or target.ended
        self._wait(seen, timeout, f"a report {what!r} {fields}")
        if not found:
            raise DoubleError(f"the session ended without a report {what!r} {fields}; "
                              f"{self._summary()}")
        return found[0]

    def page_call(self, command, args=None, *, timeout=DEFAULT_TIMEOUT, session=None):
        """Calls a host command as the page's internals script would ("<id> {json}" as a web
        message from the top document) and returns the shell's reply {"id", "ok", "text"},
        with "document" telling where it was posted (a number, or "dropped")."""
        call_id = next(self._page_ids)
        body = {"cmd": command, "args": {} if args is None else args}
        target = session or self.session()
        start = self.mark(session=target)
        if self.engine:
            return self._engine_page_call(command, args, target, start, timeout)
        delivered = self.call("page-message",
                              text=self.page_text(f"{call_id} {json.dumps(body)}", target),
                              session=target, timeout=timeout)
        if not delivered.get("delivered"):
            raise DoubleError(f"the page's message was not delivered: {delivered}")

        def is_reply(report):
            if report.get("event") != "posted-message":
                return False
            try:
                reply = json.loads(report["text"])
            except ValueError:
                return False
            return isinstance(reply, dict) and reply.get("id") == call_id
        report = self.wait_for(is_reply, timeout, session=target, after=start)
        return dict(json.loads(report["text"]), document=report["document"])

    def page_text(self, text, session=None):
        """`text` as the shell's document script posts it from the current document: with the
        document's key, announced first (with the window's key from the script) the first time.
        Without a document script, or for an error page, the text as it is."""
        target = session or self.session()
        with self.cond:
            scripts = [r["text"] for r in target.reports if r.get("event") == "added-script"]
            documents = [r for r in target.reports if r.get("event") == "document"]
        found = [re.search(r"'document-key ' \+ '([0-9a-f]+) '", t) for t in scripts]
        found = [f.group(1) for f in found if f]
        # The built-in page (about:blank) has an opaque origin: the script gives it no key.
        if (not found or not documents or documents[-1].get("errorPage") or
                documents[-1].get("uri") == "about:blank"):
            return text
        number = documents[-1]["number"]
        keys = self._document_keys.setdefault(id(target), {})
        if number not in keys:
            keys[number] = "%032x" % random.getrandbits(128)
            self.call("page-message", text=f"document-key {found[0]} {keys[number]}",
                      session=target)
        return f"{keys[number]} {text}"

    def _engine_page_call(self, command, args, target, start, timeout):
        """The page's own call in Chromium's top document: through the shell's internals where
        the document script installed them, else posted as they would post it."""
        call_id = next(self._page_ids)
        text = f"{call_id} " + json.dumps({"cmd": command, "args": {} if args is None else args})
        reply = self.engine.evaluate("""(function (name, args, id, text) {
  if (window.__hostInternals) {
    return window.__hostInternals.invoke(name, args).then(
      function (t) { return { ok: true, text: t }; },
      function (t) { return { ok: false, text: String(t) }; });
  }
  return new Promise(function (resolve) {
    function heard(e) {
      var r;
      try { r = JSON.parse(e.data); } catch (x) { return; }
      if (!r || r.id !== id) { return; }
      window.chrome.webview.removeEventListener('message', heard);
      resolve({ ok: r.ok, text: r.text });
    }
    window.chrome.webview.addEventListener('message', heard);
    window.chrome.webview.postMessage(text);
  });
})(%s, %s, %d, %s)""" % (json.dumps(command), json.dumps({} if args is None else args),
                         call_id, json.dumps(text)), timeout=timeout)
        posted = [r for r in self.reports("posted-message", session=target)[0:]
                  if self.reports(session=target).index(r) >= start]
        return dict(reply, document=posted[-1]["document"] if posted else None)

    # ---- the program ----

    def stderr_text(self):
        return self._text_of(self._stderr)

    def stdout_text(self):
        return self._text_of(self._stdout)

    @staticmethod
    def _text_of(stream):
        stream.flush()
        with open(stream.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DoubleError(f"the program did not exit; {self._summary()}") from None

    def stop(self, timeout=DEFAULT_TIMEOUT):
        """Closes the window as a person would and returns the exit code; kills the program
        only when it doesn't end by itself."""
        if self.process.poll() is None and self.sessions:
            try:
                self.call("close-window", timeout=timeout)
            except (DoubleError, OSError):
                pass
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise DoubleError(f"the program had to be killed; {self._summary()}") from None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.engine:
            self.engine.close()
        # A plain close doesn't wake a thread blocked in accept() on Linux; a shutdown does.
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        self._accepting.join(timeout=10)
        for session in list(self.sessions):
            session.close()
        self._stdout.close()
        self._stderr.close()
        if self._own_folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
