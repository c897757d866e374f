"""Debian's Chromium behind the WebView2 double: what the page does is decided by a real engine.

The double keeps the COM side (the shell's handlers, deferrals, event order); this module runs
headless Chromium with a profile of its own on loopback and translates both ways:

- the shell's document-created scripts go to Page.addScriptToEvaluateOnNewDocument, in every
  frame Chromium runs them in (out-of-process frames too, through Target.setAutoAttach);
- chrome.webview.postMessage is a Runtime.addBinding binding: a call of the top document
  becomes the double's WebMessageReceived with Source the sending document's address; a frame's
  call is dropped, as WebView2 drops it for a host that never asked for frames' messages;
- PostWebMessageAsString/Json and ExecuteScript run in Chromium's current top document;
- the shell's navigations wait in the double after NavigationStarting; Chromium loads them and
  the harness releases each with Chromium's outcome (its document, a server's 4xx/5xx, a net
  error, or no document: a download, a stop). The page's own top-level navigations are paused
  by Fetch interception, become the double's NavigationStarting with IsUserInitiated from
  Chromium's own user activation, and are failed when the shell cancels them;
- window.open becomes NewWindowRequested with Chromium's userGesture; Chromium's popup is closed;
- a person's clicks and keys are Input.dispatchMouseEvent / dispatchKeyEvent;
- downloads are denied to Chromium and told to the double (DownloadStarting) with the address,
  the frame that asked and whether the request had a person's gesture;
- a crashed renderer is the double's ProcessFailed.

Needs /usr/bin/chromium and python3-websocket (Debian packages).
"""
import atexit
import itertools
import json
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.parse

import websocket

BINDING = "__quarnelWebviewPost"
DELIVER = "__quarnelWebviewDeliver"

# chrome.webview as WebView2 gives it to every document, made before any other script runs.
# Messages are JSON on the wire, as WebView2 carries them.
PRELUDE = r"""(function () {
  var send = window.%(binding)s;
  if (typeof send !== 'function') { return; }
  try { delete window.%(binding)s; } catch (e) {}
  var target = new EventTarget(), stringify = JSON.stringify, parse = JSON.parse;
  var webview = {
    postMessage: function (message) {
      var text = stringify(message);
      if (text === undefined) { throw new TypeError('the message must be JSON'); }
      send(text);
    },
    addEventListener: function (type, listener, options) {
      target.addEventListener(type, listener, options);
    },
    removeEventListener: function (type, listener, options) {
      target.removeEventListener(type, listener, options);
    }
  };
  if (!window.chrome) { window.chrome = {}; }
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  Object.defineProperty(window, '%(deliver)s', {
    value: function (json) {
      target.dispatchEvent(new MessageEvent('message', { data: parse(json) }));
    }
  });
})();""" % {"binding": BINDING, "deliver": DELIVER}

# net::ERR_* names Chromium reports, as the WebView2 statuses the reference gives for them.
def _origin(url):
    parts = urllib.parse.urlsplit(url)
    return f"{parts.scheme}://{parts.netloc}" if parts.scheme in ("http", "https") else ""


# Schemes Chromium loads itself; any other is another program's.
ENGINE_SCHEMES = {"http", "https", "about", "data", "blob", "javascript", "file", "chrome",
                  "chrome-error"}

NET_ERRORS = {
    "net::ERR_CONNECTION_REFUSED": "cannot-connect",
    "net::ERR_CONNECTION_FAILED": "cannot-connect",
    "net::ERR_ADDRESS_UNREACHABLE": "cannot-connect",
    "net::ERR_NAME_NOT_RESOLVED": "host-name-not-resolved",
    "net::ERR_NAME_RESOLUTION_FAILED": "host-name-not-resolved",
    "net::ERR_CONNECTION_RESET": "connection-reset",
    "net::ERR_CONNECTION_CLOSED": "unexpected-error",
    "net::ERR_EMPTY_RESPONSE": "unexpected-error",
    "net::ERR_TIMED_OUT": "timeout",
    "net::ERR_CONNECTION_TIMED_OUT": "timeout",
    "net::ERR_INTERNET_DISCONNECTED": "disconnected",
    "net::ERR_ABORTED": "connection-aborted",
    "net::ERR_BLOCKED_BY_CLIENT": "connection-aborted",
}


class EngineError(Exception):
    """Chromium did not start, or did not answer."""


_browser = {}
_browser_lock = threading.Lock()


def _browser_url():
    """One headless Chromium for the test run (a few seconds to start), each shell in a browser
    context of its own; ended when the tests end."""
    with _browser_lock:
        process = _browser.get("process")
        if process is not None and process.poll() is None:
            return _browser["url"]
        folder = tempfile.mkdtemp(prefix="quarnel-chromium-")
        arguments = [
            "/usr/bin/chromium", "--headless=new", "--no-sandbox",
            f"--user-data-dir={os.path.join(folder, 'profile')}",
            "--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-extensions",
            "--disable-gpu", "--mute-audio", "--password-store=basic",
            # The pages' server has a certificate made for the run.
            "--ignore-certificate-errors", "--disable-features=Translate,MediaRouter",
            # Loopback only: every other name fails to resolve, as an unreachable host would.
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE *.localhost, "
            "EXCLUDE 127.0.0.1",
            "--site-per-process", "about:blank",
        ]
        log = open(os.path.join(folder, "chromium.log"), "w+b")
        process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.monotonic() + 60
        url = None
        while url is None and time.monotonic() < deadline and process.poll() is None:
            with open(log.name, "rb") as f:
                found = re.search(rb"DevTools listening on (ws://\S+)", f.read())
            if found:
                url = found.group(1).decode()
            else:
                time.sleep(0.05)
        if url is None:
            process.kill()
            with open(log.name, "rb") as f:
                raise EngineError("Chromium did not start: " + f.read().decode()[-2000:])

        def end():
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            log.close()
            shutil.rmtree(folder, ignore_errors=True)
        atexit.register(end)
        _browser.update(process=process, url=url)
        return url


class DevTools:
    """One WebSocket to the browser; sessions are flat (sessionId on each message)."""

    def __init__(self, url, on_event):
        self._socket = websocket.create_connection(url, suppress_origin=True, timeout=None)
        self._ids = itertools.count(1)
        self._lock = threading.Lock()
        self._cond = threading.Condition()
        self._results = {}
        self._on_event = on_event
        self.closed = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        try:
            while True:
                message = json.loads(self._socket.recv())
                if "id" in message:
                    with self._cond:
                        self._results[message["id"]] = message
                        self._cond.notify_all()
                else:
                    self._on_event(message)
        except Exception:  # the browser went away
            pass
        finally:
            with self._cond:
                self.closed = True
                self._cond.notify_all()
            self._on_event(None)

    def send(self, method, params=None, session=None):
        """Sends without waiting; the id to wait on."""
        command_id = next(self._ids)
        message = {"id": command_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        with self._lock:
            self._socket.send(json.dumps(message))
        return command_id

    def result(self, command_id, timeout=30):
        deadline = time.monotonic() + timeout
        with self._cond:
            while command_id not in self._results:
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    raise EngineError(f"no answer to DevTools command {command_id}")
                self._cond.wait(min(left, 0.5))
            message = self._results.pop(command_id)
        if "error" in message:
            raise EngineError(message["error"].get("message", str(message["error"])))
        return message.get("result", {})

    def call(self, method, params=None, session=None, timeout=30):
        return self.result(self.send(method, params, session), timeout)

    def close(self):
        try:
            self._socket.close()
        except Exception:
            pass
        self._reader.join(timeout=5)


class Frame:
    def __init__(self, frame_id, parent, url="", session=None):
        self.id = frame_id
        self.parent = parent
        self.url = url
        self.session = session


class Engine:
    """Chromium for one shell's double session. Everything here runs on one worker thread,
    which takes the double's reports and Chromium's events in the order they came."""

    def __init__(self, shell):
        self._shell = shell
        self.reports = []  # what the engine saw that the double has no report for
        self._queue = queue.Queue()
        self._scripts = {}  # the double's script id -> text, once in force
        self._added = {}  # the same, until WebView2 has called the script's handler
        self._installed = {}  # session -> {double id: Chromium identifier}
        self._frames = {}
        self._contexts = {}  # (session, context id) -> (frame id, its document's address)
        self._gestures = {}  # network request id -> hasUserGesture
        self._requests = {}  # network request id -> url
        self._top = None
        self._main_session = None
        self._host_navigation = None  # the double's held navigation Chromium is loading
        self._page_navigation = None  # a page's navigation the double holds
        self._downloaded = set()  # loader ids that turned into downloads
        self._statuses = {}  # loader id -> the top document's HTTP status
        self._answered = set()  # loader ids whose server answered
        self._downloads = {}  # Chromium's download guid -> the double's download id
        self._stopping = False
        self.devtools = None
        self._start_browser()
        self._worker = threading.Thread(target=self._work, daemon=True)
        self._worker.start()

    # ---- the browser ----

    def _start_browser(self):
        url = _browser_url()
        self.devtools = DevTools(url, lambda m: self._queue.put(("cdp", m)))
        browser = self.devtools
        # A context of its own for each shell: no cookie, cache or storage of another test.
        self._context = browser.call("Target.createBrowserContext",
                                     {"disposeOnDetach": True})["browserContextId"]
        # Chromium fetches each download into a folder of the harness's; the double's own
        # download, if the shell let it go on, gets the same bytes and the same end.
        self._download_folder = tempfile.mkdtemp(prefix="quarnel-engine-downloads-")
        browser.call("Browser.setDownloadBehavior",
                     {"behavior": "allowAndName", "downloadPath": self._download_folder,
                      "eventsEnabled": True, "browserContextId": self._context})
        browser.call("Target.setDiscoverTargets", {"discover": True})
        self._top = browser.call("Target.createTarget", {
            "url": "about:blank", "browserContextId": self._context})["targetId"]
        session = browser.call("Target.attachToTarget",
                               {"targetId": self._top, "flatten": True})["sessionId"]
        self._main_session = session
        self._frames[self._top] = Frame(self._top, None, "about:blank", session)
        self._prepare(session, top=True)

    def _prepare(self, session, top=False):
        """A page or an out-of-process frame's target: the binding, chrome.webview, the shell's
        scripts, and events; then it may run."""
        call = lambda method, params=None: self.devtools.call(method, params, session)
        call("Page.enable")
        call("Runtime.enable")
        call("Network.enable")
        call("Runtime.addBinding", {"name": BINDING})
        call("Page.addScriptToEvaluateOnNewDocument", {"source": PRELUDE})
        self._installed[session] = {}
        for script_id, text in self._scripts.items():
            self._install(session, script_id, text)
        call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                      "flatten": True})
        if top:
            call("Fetch.enable", {"patterns": [{"resourceType": "Document",
                                                "requestStage": "Request"}]})
            call("Page.setLifecycleEventsEnabled", {"enabled": True})
        call("Runtime.runIfWaitingForDebugger")

    def _install(self, session, script_id, text):
        identifier = self.devtools.call("Page.addScriptToEvaluateOnNewDocument",
                                        {"source": text}, session)["identifier"]
        self._installed[session][script_id] = identifier

    # ---- the worker ----

    def _work(self):
        position = 0
        while not self._stopping:
            # The double's reports, in order, before Chromium's events that came meanwhile.
            with self._shell.cond:
                sessions = self._shell.sessions
                session = sessions[-1] if sessions else None
                fresh = session.reports[position:] if session else []
                position += len(fresh)
            for report in fresh:
                self._guard(self._on_report, report)
            try:
                kind, message = self._queue.get(timeout=0.02)
            except queue.Empty:
                self._guard(self._overdue)
                continue
            if kind == "stop" or message is None:
                if kind == "stop":
                    return
                continue
            if kind == "cdp":
                self._guard(self._on_devtools, message)
            elif kind == "do":
                self._guard(message)

    def _guard(self, action, *args):
        try:
            action(*args)
        except Exception as error:  # one failure is the test's to see, not the worker's end
            self.reports.append({"event": "engine-error", "text": repr(error)})

    def run(self, action, timeout=60):
        """Runs action() on the worker, in turn with the events; returns its result."""
        done = threading.Event()
        result = {}

        def wrapped():
            try:
                result["value"] = action()
            except Exception as error:
                result["error"] = error
            finally:
                done.set()
        self._queue.put(("do", wrapped))
        if not done.wait(timeout):
            raise EngineError("the engine's worker did not answer")
        if "error" in result:
            raise result["error"]
        return result.get("value")

    def _double(self, cmd, **fields):
        return self._shell.call(cmd, **fields)

    # ---- what the double reports ----

    def _on_report(self, report):
        event = report.get("event")
        if event == "added-script":
            self._added[report["id"]] = report["text"]
        elif event == "script-in-force" and report["id"] in self._added:
            self._scripts[report["id"]] = text = self._added.pop(report["id"])
            for session in list(self._installed):
                self._install(session, report["id"], text)
        elif event == "removed-script":
            self._added.pop(report["id"], None)
            self._scripts.pop(report["id"], None)
            for session, installed in self._installed.items():
                if report["id"] in installed:
                    self.devtools.call("Page.removeScriptToEvaluateOnNewDocument",
                                       {"identifier": installed.pop(report["id"])}, session)
        elif event == "navigation-held" and report.get("fromHost"):
            self._load_for_host(report)
        elif event == "posted-message" and report.get("document") != "dropped":
            data = report["json"] if "json" in report and "text" not in report else report["text"]
            self._evaluate_top(f"window.{DELIVER} && window.{DELIVER}"
                               f"({json.dumps(json.dumps(data))})")
        elif event == "executed-script" and report.get("document") != "dropped":
            self._evaluate_top(report["text"])
        elif event == "stop":
            self.devtools.send("Page.stopLoading", None, self._main_session)

    def _evaluate_top(self, text):
        self.devtools.send("Runtime.evaluate", {"expression": text}, self._main_session)

    def _load_for_host(self, report):
        self._host_navigation = {"id": report["navigationId"], "uri": report["uri"],
                                 "loader": None}
        if report.get("kind") == "reload":
            self.devtools.send("Page.reload", {"ignoreCache": False}, self._main_session)
            return
        command = self.devtools.send("Page.navigate", {"url": report["uri"]},
                                     self._main_session)
        held = self._host_navigation

        # Page.navigate answers once the navigation committed or failed; the answer is read
        # on its own thread so that the worker goes on with the events meanwhile.
        def answered():
            try:
                result = self.devtools.result(command, timeout=120)
            except EngineError as error:
                result = {"errorText": str(error)}
            self._queue.put(("do", lambda: self._host_navigation_answered(held, result)))
        threading.Thread(target=answered, daemon=True).start()

    def _host_navigation_answered(self, held, result):
        held["loader"] = result.get("loaderId")
        error = result.get("errorText")
        if not error or held is not self._host_navigation:
            return  # committed: released at frameNavigated
        if error == "net::ERR_ABORTED" and held["loader"] in self._answered:
            # The server answered and nothing committed: Chromium tells of the download
            # right after; the navigation ends when it does.
            held["ending"] = time.monotonic() + 5
            return
        self._host_navigation = None
        self._release_failed(held["id"], error, held["loader"])

    def _overdue(self):
        held = self._host_navigation
        if held and held.get("ending") and time.monotonic() > held["ending"]:
            self._host_navigation = None
            self._release_failed(held["id"], "net::ERR_ABORTED")

    def _release_failed(self, navigation_id, error, loader=None):
        if error == "net::ERR_ABORTED" or loader in self._downloaded:
            # A download, a stop, a cancel by the engine: no document, the old one stays.
            self._double("release-navigation", navigationId=navigation_id, aborted=True)
        else:
            self._double("release-navigation", navigationId=navigation_id,
                         fail=NET_ERRORS.get(error, "unexpected-error"))

    # ---- what Chromium reports ----

    def _on_devtools(self, message):
        method = message.get("method")
        params = message.get("params", {})
        session = message.get("sessionId")
        handler = getattr(self, "_cdp_" + method.replace(".", "_"), None)
        if handler:
            handler(params, session)

    def _cdp_Target_attachedToTarget(self, params, session):
        info = params["targetInfo"]
        child = params["sessionId"]
        if info["type"] == "iframe":
            frame = self._frames.get(info["targetId"]) or Frame(info["targetId"], None)
            frame.session = child
            self._frames[info["targetId"]] = frame
            self._prepare(child)
        else:
            self.devtools.send("Runtime.runIfWaitingForDebugger", None, child)

    def _cdp_Target_targetCreated(self, params, session):
        info = params["targetInfo"]
        # A popup Chromium opened: the double's NewWindowRequested decided, the shell shows none.
        if (info["type"] == "page" and info.get("openerId") and
                info.get("browserContextId") == self._context):
            self.devtools.send("Target.closeTarget", {"targetId": info["targetId"]})

    def _cdp_Page_frameAttached(self, params, session):
        frame_id = params["frameId"]
        if frame_id not in self._frames:
            self._frames[frame_id] = Frame(frame_id, params.get("parentFrameId"))
        else:
            self._frames[frame_id].parent = params.get("parentFrameId")

    def _cdp_Page_frameNavigated(self, params, session):
        info = params["frame"]
        url = info["url"] + info.get("urlFragment", "")
        frame = self._frames.get(info["id"])
        if frame is None:
            frame = self._frames[info["id"]] = Frame(info["id"], info.get("parentId"))
        frame.url = url
        if info.get("parentId") or info["id"] != self._top:
            return
        # The top document committed: the double's held navigation gets its document now,
        # before anything the document's scripts post.
        loader = info.get("loaderId")
        held = self._host_navigation or self._page_navigation
        if held is None:
            return
        self._host_navigation = self._page_navigation = None
        status = self._statuses.pop(loader, 0)
        fields = {"navigationId": held["id"], "uri": url}
        if status >= 400:
            fields["httpStatus"] = status
        self._double("release-navigation", **fields)

    def _cdp_Network_responseReceived(self, params, session):
        if params.get("type") == "Document" and params.get("frameId") == self._top:
            self._statuses[params.get("loaderId")] = params["response"]["status"]
            self._answered.add(params.get("loaderId"))

    def _cdp_Network_requestWillBeSent(self, params, session):
        self._gestures[params["requestId"]] = bool(params.get("hasUserGesture"))
        self._requests[params["requestId"]] = params["request"]["url"]

    def _cdp_Network_loadingFailed(self, params, session):
        if params.get("type") != "Document" or session != self._main_session:
            return
        # A page's navigation stopped before it committed (window.stop(), another one).
        held = self._page_navigation
        if held and held.get("request") == params["requestId"]:
            self._page_navigation = None
            self._release_failed(held["id"], params.get("errorText", "net::ERR_ABORTED"))

    def _cdp_Fetch_requestPaused(self, params, session):
        request_id = params["requestId"]
        url = params["request"]["url"]
        frame_id = params.get("frameId")
        held = self._host_navigation
        if frame_id != self._top:
            # A child frame's document: FrameNavigationStarting, which the shell may cancel.
            answer = self._double("frame-navigate", uri=url,
                                  userInitiated=self._gestures.get(params.get("networkId"),
                                                                   False),
                                  redirected=bool(params.get("redirectedRequestId")))
            if answer.get("cancel"):
                self.devtools.send("Fetch.failRequest",
                                   {"requestId": request_id, "errorReason": "Aborted"}, session)
            else:
                self.devtools.send("Fetch.continueRequest", {"requestId": request_id}, session)
            return
        if held and held["uri"] == url and not held.get("seen"):
            held["seen"] = True
            self.devtools.send("Fetch.continueRequest", {"requestId": request_id}, session)
            return
        # The page's own navigation (a link, a form, script, a redirect): WebView2's
        # NavigationStarting, which the shell may cancel.
        network_id = params.get("networkId")
        by_user = self._gestures.get(network_id, False)
        redirected = bool(params.get("redirectedRequestId"))
        answer = self._double("navigate", uri=url, userInitiated=by_user, hold=True,
                              redirects=[])
        if answer.get("cancelled") or not answer.get("held"):
            self.devtools.send("Fetch.failRequest",
                               {"requestId": request_id, "errorReason": "Aborted"}, session)
            return
        self._page_navigation = {"id": answer["navigationId"], "uri": url,
                                 "request": network_id, "redirected": redirected}
        self.devtools.send("Fetch.continueRequest", {"requestId": request_id}, session)

    def _cdp_Page_frameRequestedNavigation(self, params, session):
        # Another program's scheme: Chromium asks no server for it, so Fetch never sees it.
        # WebView2 starts a navigation of the top document or a frame (one that ends aborted)
        # and raises LaunchingExternalUriScheme unless the host cancelled it.
        url = params.get("url", "")
        if url.split(":", 1)[0].lower() in ENGINE_SCHEMES:
            return
        frame_id = params.get("frameId")
        # Such a navigation carries no gesture of its own, and Chromium spends the transient
        # activation on it: the document's sticky activation is the engine's word on a person.
        evaluate = {"expression": "navigator.userActivation.hasBeenActive",
                    "returnByValue": True}
        if frame_id != self._top:
            # The frame's newest document, when it shares the top document's process.
            contexts = [c for (s, c), (fid, _) in self._contexts.items()
                        if fid == frame_id and s == session]
            if contexts:
                evaluate["contextId"] = contexts[-1]
        try:
            active = bool(self.devtools.call("Runtime.evaluate", evaluate, session)
                          .get("result", {}).get("value"))
        except EngineError:
            active = False  # the document is already gone
        self.reports.append({"event": "external-scheme", "uri": url, "userGesture": active,
                             "top": frame_id == self._top})
        if frame_id == self._top:
            self._double("external-scheme", uri=url, userInitiated=active)
        else:
            frame = self._frames.get(frame_id)
            origin = _origin(frame.url) if frame and frame.url else ""
            self._double("frame-navigate", uri=url, userInitiated=active, origin=origin)

    def _cdp_Page_frameStoppedLoading(self, params, session):
        held = self._page_navigation
        if params.get("frameId") == self._top and held and held.get("request") is None:
            self._page_navigation = None
            self._release_failed(held["id"], "net::ERR_ABORTED")

    def _cdp_Browser_downloadWillBegin(self, params, session):
        frame = self._frames.get(params.get("frameId"))
        gesture = any(self._gestures.get(r) for r, u in self._requests.items()
                      if u == params["url"])
        seen = {"event": "download", "uri": params["url"], "name": params["suggestedFilename"],
                "frame": frame.url if frame else None, "top": params.get("frameId") == self._top,
                "userGesture": gesture}
        # DownloadStarting, then the navigation that became it ends without a document. The
        # test sees the download once the shell has decided on it.
        seen["double"] = self._double("download", uri=params["url"],
                                      name=params["suggestedFilename"], total=0,
                                      mime="application/octet-stream")
        self.reports.append(seen)
        started = seen["double"]
        if started.get("cancel") or started.get("state") != "in-progress":
            self.devtools.send("Browser.cancelDownload", {
                "guid": params["guid"], "browserContextId": self._context})
        else:
            self._downloads[params["guid"]] = started["download"]
        held = self._host_navigation or self._page_navigation
        if held and held["uri"] == params["url"]:
            self._host_navigation = self._page_navigation = None
            self._double("release-navigation", navigationId=held["id"], aborted=True)

    def _cdp_Browser_downloadProgress(self, params, session):
        state = params.get("state")
        if state == "inProgress" or params["guid"] not in self._downloads:
            return
        download = self._downloads.pop(params["guid"])
        if state == "completed":
            path = os.path.join(self._download_folder, params["guid"])
            with open(path, "rb") as f:
                body = f.read()
            os.remove(path)
            self._double("download-progress", download=download,
                         text=body.decode("utf-8", errors="replace"))
            self._double("download-end", download=download, state="completed")
        else:
            self._double("download-end", download=download, state="interrupted",
                         reason="user-canceled")

    def _cdp_Page_windowOpen(self, params, session):
        self.reports.append({"event": "window-open", "uri": params["url"],
                             "userGesture": params["userGesture"]})
        self._double("new-window", uri=params["url"], userInitiated=params["userGesture"],
                     name=params.get("windowName", ""))

    def _cdp_Runtime_executionContextCreated(self, params, session):
        context = params["context"]
        aux = context.get("auxData", {})
        if aux.get("isDefault"):
            # The document's address as it was made: a late message of a replaced document
            # still names its own.
            frame = self._frames.get(aux.get("frameId"))
            self._contexts[(session, context["id"])] = (aux.get("frameId"),
                                                        frame.url if frame else "")

    def _cdp_Runtime_executionContextDestroyed(self, params, session):
        self._contexts.pop((session, params.get("executionContextId")), None)

    def _cdp_Runtime_bindingCalled(self, params, session):
        if params["name"] != BINDING:
            return
        frame_id, source = self._contexts.get((session, params["executionContextId"]),
                                              (None, ""))
        # The engine's error page: WebView2 runs no script of the host in it.
        if source.startswith("chrome-error:"):
            return
        self.reports.append({"event": "posted", "frame": source,
                             "top": frame_id == self._top, "payload": params["payload"]})
        # A string posted is a string message (TryGetWebMessageAsString), anything else JSON.
        message = json.loads(params["payload"])
        body = {"text": message} if isinstance(message, str) else {"json": message}
        if frame_id != self._top:
            self._double("page-message", **body, **{"from": "child"})
            return
        self._double("page-message", **body, source=source)

    def _cdp_Inspector_targetCrashed(self, params, session):
        if session == self._main_session:
            self._double("process-failed", kind="render-process-exited",
                         reason="crashed")

    # ---- a person, and the page ----

    def evaluate(self, expression, *, await_promise=True, timeout=30):
        """Evaluates in Chromium's top document; the value (JSON), or raises with the error."""
        result = self.devtools.call("Runtime.evaluate", {
            "expression": expression, "awaitPromise": await_promise, "returnByValue": True,
            "userGesture": False}, self._main_session, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise EngineError(details.get("exception", {}).get("description") or
                              details.get("text"))
        return result.get("result", {}).get("value")

    def evaluate_parsed(self, expression, timeout=30):
        """Evaluates once the top document has been parsed (documents are released to the
        shell when they commit, before that)."""
        return self.evaluate(
            "new Promise(function (done) { function value() { done(" + expression + "); }"
            " if (document.readyState === 'loading')"
            " document.addEventListener('DOMContentLoaded', value); else value(); })",
            timeout=timeout)

    def evaluate_in_frame(self, url_part, expression, timeout=30):
        """Evaluates in the first child frame whose address holds url_part."""
        frame = self.run(lambda: next(f for f in self._frames.values()
                                      if f.id != self._top and url_part in (f.url or "")))
        session = frame.session or self._main_session
        context = self.run(lambda: next((c for (s, c), (fid, _) in self._contexts.items()
                                         if fid == frame.id and s == session), None))
        params = {"expression": expression, "awaitPromise": True, "returnByValue": True}
        if context is not None:
            params["contextId"] = context
        result = self.devtools.call("Runtime.evaluate", params, session, timeout=timeout)
        return result.get("result", {}).get("value")

    def click(self, selector):
        """A person's click in the middle of the element: Chromium's own user activation."""
        # A document is released to the shell when it commits, before its body is parsed: the
        # person clicks once the element is there, as they would.
        wanted = json.dumps(selector)
        box = self.evaluate(
            "new Promise(function (done, fail) { var since = Date.now();"
            f" (function look() {{ var e = document.querySelector({wanted});"
            " if (e) { var r = e.getBoundingClientRect();"
            " done([r.left + r.width / 2, r.top + r.height / 2]); }"
            f" else if (Date.now() - since > 10000) fail(new Error('nothing is ' + {wanted}));"
            " else setTimeout(look, 20); })(); })")
        for kind in ("mousePressed", "mouseReleased"):
            self.devtools.call("Input.dispatchMouseEvent", {
                "type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1},
                self._main_session)

    def key(self, key, code, key_code):
        for kind in ("keyDown", "keyUp"):
            self.devtools.call("Input.dispatchKeyEvent", {
                "type": kind, "key": key, "code": code, "windowsVirtualKeyCode": key_code},
                self._main_session)

    def crash(self):
        self.devtools.send("Page.crash", None, self._main_session)

    def top_url(self):
        return self._frames[self._top].url

    def close(self):
        self._stopping = True
        self._queue.put(("stop", None))
        self._worker.join(timeout=10)
        if self.devtools:
            try:
                self.devtools.call("Target.disposeBrowserContext",
                                   {"browserContextId": self._context}, timeout=10)
            except EngineError:
                pass
            self.devtools.close()
        shutil.rmtree(self._download_folder, ignore_errors=True)
