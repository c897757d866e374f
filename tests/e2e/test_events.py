"""Events between the page and native code in the real engine: order, unlisten, reload, and
the window's own events."""
import os
import subprocess
import time
import unittest

from harness import PRODUCTION, E2ETestCase, page

# A promise-style listen over the internals, as a page module would write it.
LISTEN = """
var host = window.__hostInternals;
function listen(event, fn) {
  return host.invoke('host:event.listen', {event: event, handler: host.registerCallback(fn)})
    .then(function (id) { return Number(id); });
}
function emit(event, payload) { return host.invoke('host:event.emit', {event: event, payload: payload}); }
"""


class EventsTest(E2ETestCase):
    def test_events_arrive_in_order_stop_after_unlisten_and_after_reload(self):
        self.server.put(PRODUCTION, "index.html", page(LISTEN + """
            var old = sessionStorage.getItem('listener');
            if (old === null) {
              var got = [];
              listen('ping', function (e) { got.push(e.payload); }).then(function (id) {
                sessionStorage.setItem('listener', String(id));
                return emit('ping', {n: 1}).then(function () { return emit('ping', {n: 2}); })
                  .then(function () { return emit('ping', {n: 3}); })
                  .then(function () { return host.invoke('host:event.unlisten', {event: 'ping', eventId: id}); })
                  .then(function () { return emit('ping', {n: 4}); })
                  // A second event as a marker: deliveries keep their order, so once the marker is
                  // here a delivery of the fourth ping would be too.
                  .then(function () { return listen('marker', function () {
                    report({step: 'first-page', got: got});
                    location.reload();
                  }); })
                  .then(function () { return emit('marker', null); });
              });
            } else {
              var seen = [];
              host.invoke('host:event.unlisten', {event: 'ping', eventId: Number(old)})
                .then(function (r) { return {resolved: r}; }, function (e) { return {rejected: String(e)}; })
                .then(function (outcome) {
                  return listen('ping', function (e) { seen.push(e.payload); }).then(function () {
                    return emit('ping', 'after reload');
                  }).then(function () {
                    return listen('marker', function () {
                      report({step: 'after-reload', oldListener: outcome, seen: seen, old: Number(old)});
                    });
                  }).then(function () { return emit('marker', null); });
                });
            }
        """))
        shell = self.launch()
        first = self.server.wait_for(lambda r: r.get("step") == "first-page")
        self.assertEqual(first["got"], [{"n": 1}, {"n": 2}, {"n": 3}])
        after = self.server.wait_for(lambda r: r.get("step") == "after-reload")
        self.assertEqual(after["oldListener"],
                         {"rejected": "listener %d not found" % after["old"]})
        self.assertEqual(after["seen"], ["after reload"])
        self.assertEqual(shell.close(), 0)

    def test_the_page_hears_its_window_resized_and_focused(self):
        self.server.put(PRODUCTION, "index.html", page(LISTEN + """
            listen('host:window-resized', function (e) { report({step: 'resized', payload: e.payload}); })
              .then(function () {
                return listen('host:window-focus', function (e) { report({step: 'focus', payload: e.payload}); });
              })
              .then(function () { report({step: 'listening'}); });
        """))
        shell = self.launch()
        self.server.wait_for(lambda r: r.get("step") == "listening")
        shell.wmctrl("-r", "Quarnel", "-e", "0,-1,-1,1000,700")
        resized = self.server.wait_for(
            lambda r: r.get("step") == "resized" and r["payload"]["size"] == {"width": 1000, "height": 700},
            what="resize to 1000x700")
        self.assertEqual(resized["payload"]["label"], "main")
        # Another window takes the focus, then the shell's window gets it back.
        other = subprocess.Popen(["xmessage", "-name", "other-window", "other window"],
                                 env=dict(os.environ, DISPLAY=self.display.name))
        try:
            deadline = time.monotonic() + 10
            while "other window" not in "".join(shell.windows()) and time.monotonic() < deadline:
                time.sleep(0.1)
            shell.wmctrl("-a", "other window")
            lost = self.server.wait_for(
                lambda r: r.get("step") == "focus" and not r["payload"]["focused"], what="focus lost")
            self.assertEqual(lost["payload"]["label"], "main")
            shell.wmctrl("-a", "Quarnel")
            self.server.wait_for(lambda r: r.get("step") == "focus" and r["payload"]["focused"],
                                 what="focus back")
        finally:
            other.terminate()
            other.wait()
        self.assertEqual(shell.close(), 0)

    def test_the_page_hears_of_the_close_before_the_window_goes(self):
        self.server.put(PRODUCTION, "index.html", page(LISTEN + """
            listen('host:window-close-requested', function (e) {
              report({step: 'closing', payload: e.payload});
            }).then(function () {
              return host.invoke('host:app.register_listener', {event: 'exitRequested',
                handler: host.registerCallback(function (e) { report({step: 'exiting'}); })});
            }).then(function () { report({step: 'listening'}); });
        """))
        shell = self.launch()
        self.server.wait_for(lambda r: r.get("step") == "listening")
        self.assertEqual(shell.close(), 0)
        closing = self.server.wait_for(lambda r: r.get("step") == "closing", timeout=1)
        self.assertEqual(closing["payload"]["label"], "main")
        self.server.wait_for(lambda r: r.get("step") == "exiting", timeout=1)


if __name__ == "__main__":
    unittest.main()
