"""What can make a page call besides the production page itself: frames of every kind inside
it, popups it opens, and the documents it navigates to. Each tries every route there is to
the native side: its own internals, the internals of the window that holds it, the message
handler itself, and the relay's event on its own document and on the parent's. A refused
set_channel must leave the channel file unwritten."""
import json
import os
import unittest
from urllib.parse import quote

from harness import BETA, OTHER_PORT_ORIGIN, PRODUCTION, E2ETestCase, page

REFUSED = "rejected:Command %s not allowed by ACL"
VERSION = 'resolved:"0.2.16"'

# Every attempt settles to one word (plus the answer when there is one):
#   absent: nothing to call there; blocked: the engine refused access (another origin);
#   no-answer: an event nobody relayed; resolved:<text> / rejected:<text>: the host's answer.
# An event nobody relays can't be told apart from a slow answer, so that wait has a limit; a
# call that went ahead late would still show in the channel file.
ATTEMPTS = """
var REPORT_URL = '%(production)s/report', ANSWER_WAIT_MS = 3000, nextEventId = 900000;
function send(o) {
  var x = new XMLHttpRequest();
  x.open('POST', REPORT_URL, false);
  x.send(JSON.stringify(o));
}
function settled(p, done) {
  p.then(function (r) { done('resolved:' + r); }, function (e) { done('rejected:' + e); });
}
function viaInternals(where, cmd, args) {
  return function () {
    return new Promise(function (done) {
      var internals;
      try { internals = where().__hostInternals; } catch (e) { done('blocked'); return; }
      if (!internals) { done('absent'); return; }
      settled(internals.invoke(cmd, args), done);
    });
  };
}
function viaHandler(cmd, args) {
  return function () {
    return new Promise(function (done) {
      var handler;
      try { handler = window.webkit.messageHandlers.quarnelHost; } catch (e) { handler = null; }
      if (!handler) { done('absent'); return; }
      settled(handler.postMessage(location.href + '\\n1 ' + JSON.stringify({cmd: cmd, args: args})), done);
    });
  };
}
function viaEvent(where, cmd, args) {
  return function () {
    return new Promise(function (done) {
      var id = nextEventId++, doc;
      try {
        doc = where().document;
        doc.addEventListener('__quarnel-host-reply', function (e) {
          var r;
          try { r = JSON.parse(e.detail); } catch (x) { return; }
          if (r && r.id === id) done((r.ok ? 'resolved:' : 'rejected:') + r.text);
        });
        doc.dispatchEvent(new CustomEvent('__quarnel-host-call',
                                          {detail: id + ' ' + JSON.stringify({cmd: cmd, args: args})}));
      } catch (e) { done('blocked'); return; }
      setTimeout(function () { done('no-answer'); }, ANSWER_WAIT_MS);
    });
  };
}
// The routes open to a document, tried with one command.
function routes(cmd, args) {
  var self = function () { return window; }, up = function () { return parent; };
  return [['own-internals', viaInternals(self, cmd, args)], ['handler', viaHandler(cmd, args)],
          ['own-event', viaEvent(self, cmd, args)], ['parent-internals', viaInternals(up, cmd, args)],
          ['parent-event', viaEvent(up, cmd, args)]];
}
// Tries each route in turn, reports each outcome under the tag, then calls then().
function attempt(tag, steps, then) {
  var chain = Promise.resolve();
  steps.forEach(function (s) {
    chain = chain.then(s[1]).then(function (outcome) { send({tag: tag, step: s[0], outcome: outcome}); });
  });
  chain.then(function () {
    send({tag: tag, done: true});
    if (then) then();
  });
}
""" % {"production": PRODUCTION}

SET_CHANNEL = "'set_channel', {channel: 'beta'}"
APP_VERSION = "'host:app.version', {}"


def probe_document(tag, call):
    """A document that tries every route with `call` and tells the top window when done."""
    return ("<!doctype html><meta charset='utf-8'><script>" + ATTEMPTS +
            "attempt('%s', routes(%s), function () { top.postMessage('probe-done', '*'); });" % (tag, call) +
            "</script>")


def script_string(text):
    """`text` as a JavaScript string literal that can stand inside a script element."""
    return json.dumps(text).replace("</", "<\\/")


def attribute(html):
    return html.replace("&", "&amp;").replace('"', "&quot;")


# A frame that isn't the production page's own content: every route is shut.
SHUT = {"own-internals": "absent", "handler": "absent", "own-event": "no-answer",
        "parent-internals": "blocked", "parent-event": "blocked"}
# A frame of the page's own origin without a sandbox (about:blank, srcdoc) reaches the page's
# functions and document, so its calls are the page's own calls, from the page's address; it
# still has no internals or relay of its own.
PAGES_OWN = {"own-internals": "absent", "handler": "absent", "own-event": "no-answer",
             "parent-internals": VERSION, "parent-event": VERSION}

# tag → (iframe markup, or None for one the page makes itself; what each route gives)
FRAMES = {
    "other-port": ("<iframe src='%s/probe.html#other-port'></iframe>" % OTHER_PORT_ORIGIN, SHUT),
    "beta": ("<iframe src='%s/probe.html#beta'></iframe>" % BETA, SHUT),
    "sandboxed": ("<iframe sandbox='allow-scripts' src='/probe.html#sandboxed'></iframe>", SHUT),
    "data": ("<iframe src=\"data:text/html;charset=utf-8,%s\"></iframe>" %
             quote(probe_document("data", SET_CHANNEL)), SHUT),
    "sandboxed-srcdoc": ("<iframe sandbox='allow-scripts' srcdoc=\"%s\"></iframe>" %
                         attribute(probe_document("sandboxed-srcdoc", SET_CHANNEL)), SHUT),
    "srcdoc": ("<iframe srcdoc=\"%s\"></iframe>" % attribute(probe_document("srcdoc", APP_VERSION)),
               PAGES_OWN),
    "about-blank": (None, PAGES_OWN),
}


class FramesAndPopupsTest(E2ETestCase):
    def outcomes(self, tag):
        self.server.wait_for(lambda r: r.get("tag") == tag and r.get("done"), what="attempts of " + tag)
        return {r["step"]: r["outcome"] for r in self.server.reports() if r.get("tag") == tag and "step" in r}

    def assert_channel_file_unwritten(self):
        self.assertFalse(os.path.exists(self.channel_file()))

    def test_frames_reach_nothing_but_the_pages_own_functions(self):
        # Frames that mustn't get through try set_channel. Once every frame is done, the page
        # makes a call of its own: calls are handled in order, so anything a frame got through
        # is handled by then.
        probe = probe_document("frame", SET_CHANNEL).replace("'frame'", "location.hash.slice(1)")
        for origin in (OTHER_PORT_ORIGIN, BETA, PRODUCTION):
            self.server.put(origin, "probe.html", probe)
        frames = "".join(markup for markup, _ in FRAMES.values() if markup)
        # Test builds take the test certificate on a main-frame load only, so the window
        # visits the beta origin once before the page with the frames.
        self.server.put(PRODUCTION, "index.html", page("location.replace('%s/hop.html');" % BETA))
        self.server.put(BETA, "hop.html", page("location.replace('%s/frames.html');" % PRODUCTION))
        self.server.put(PRODUCTION, "frames.html", page(ATTEMPTS + """
            var left = %(count)d;
            addEventListener('message', function (e) {
              if (e.data === 'probe-done' && --left === 0) {
                settled(window.__hostInternals.invoke('host:app.version'), function (o) {
                  report({tag: 'last-call', outcome: o});
                });
              }
            });
            // The relay's event from the page itself does reach the host.
            attempt('page', [['own-event', viaEvent(function () { return window; }, %(version)s)]]);
            addEventListener('DOMContentLoaded', function () {
              var blank = document.createElement('iframe');
              document.body.appendChild(blank);
              blank.contentDocument.open();
              blank.contentDocument.write(%(blank)s);
              blank.contentDocument.close();
            });
        """ % {"count": len(FRAMES), "version": APP_VERSION,
               "blank": script_string(probe_document("about-blank", APP_VERSION))},
            frames))
        shell = self.launch()
        self.assertEqual(self.outcomes("page"), {"own-event": VERSION})
        for name, (_, expected) in FRAMES.items():
            with self.subTest(frame=name):
                self.assertEqual(self.outcomes(name), expected)
        last = self.server.wait_for(lambda r: r.get("tag") == "last-call", what="the page's last call")
        self.assertEqual(last["outcome"], VERSION)
        self.assert_channel_file_unwritten()
        self.assertEqual(shell.close(), 0)

    def test_no_popup_can_call(self):
        # Today the engine's request for a new view is declined, so window.open gives null. If
        # a window does open, whatever runs in it is tried here; a page that finds itself in
        # the main window instead (opener gone, name not ours) is the main window's page and
        # only says so.
        popup = ATTEMPTS + """
            var target = /quarnel-popup-(\\w+)/.exec(window.name);
            if (window.opener === null && !target) {
              send({tag: 'popup', main: true, at: location.href});
            } else {
              attempt('popup-' + (target ? target[1] : location.host), routes(%s).slice(0, 3));
            }
        """ % SET_CHANNEL
        for origin in (PRODUCTION, OTHER_PORT_ORIGIN):
            self.server.put(origin, "popup.html", page(popup))
        # The own origin last: from a person's click it would take the main window's place; a
        # script's popup does nothing at all.
        self.server.put(PRODUCTION, "index.html", page(ATTEMPTS + """
            var targets = [['other', '%(other)s/popup.html'], ['blank', ''], ['own', '/popup.html']];
            targets.forEach(function (t) {
              var w = null;
              try { w = window.open(t[1], 'quarnel-popup-' + t[0]); } catch (e) { w = null; }
              send({tag: 'opener', target: t[0], opened: !!w});
              if (w && t[0] === 'blank') {
                w.document.write(%(blank)s);
                w.document.close();
              }
            });
        """ % {"other": OTHER_PORT_ORIGIN, "blank": script_string(
            "<!doctype html><script>" + popup.replace("</script>", "<\\/script>") + "</script>")}))
        shell = self.launch()
        for target in ("other", "blank", "own"):
            with self.subTest(target=target):
                opened = self.server.wait_for(lambda r: r.get("tag") == "opener" and r.get("target") == target,
                                              what="window.open of " + target)
                if opened["opened"]:
                    for outcome in self.outcomes("popup-" + target).values():
                        self.assertFalse(outcome.startswith("resolved"), outcome)
        self.assertEqual([r for r in self.server.reports() if r.get("tag", "").startswith("popup-") and
                          r.get("outcome", "").startswith("resolved")], [])
        self.assert_channel_file_unwritten()
        self.assertEqual(shell.close(), 0)

    def test_a_page_navigated_away_from_production_is_refused_and_gets_none_of_its_answers(self):
        # Each page fires calls and leaves at once, so answers may still be on their way when
        # the next document arrives; none may reach it, not even one whose id it reuses.
        fire_and_leave = """
            var invoke = window.__hostInternals.invoke;
            for (var i = 0; i < 300; i++) invoke('host:app.version');
            location.replace('%s');
        """
        collect = """
            var seen = [];
            document.addEventListener('__quarnel-host-reply', function (e) { seen.push(JSON.parse(e.detail)); });
        """
        self.server.put(PRODUCTION, "index.html", page(fire_and_leave % "/second.html"))
        # The production page it leads to: its own calls answer with its own answers.
        self.server.put(PRODUCTION, "second.html", page(collect + ATTEMPTS + """
            var calls = [];
            for (var i = 0; i < 20; i++) calls.push(window.__hostInternals.invoke('host:window.title'));
            Promise.all(calls).then(function (titles) {
              send({tag: 'second', titles: titles.filter(function (t, i) { return titles.indexOf(t) === i; }),
                    strays: seen.filter(function (r) { return r.text === '"0.2.16"'; }).length});
            """ + fire_and_leave % (OTHER_PORT_ORIGIN + "/elsewhere.html") + "});"))
        # Another origin: every route is refused or shut, and no answer of the pages before
        # arrives. A production page framed here has no internals of its own either.
        self.server.put(OTHER_PORT_ORIGIN, "elsewhere.html", page(collect + ATTEMPTS + """
            var calls = [];
            for (var i = 0; i < 20; i++) calls.push(window.__hostInternals.invoke('host:app.version'));
            Promise.all(calls.map(function (p) { return p.then(function () { return 'resolved'; }, String); }))
              .then(function (answers) {
                attempt('elsewhere', routes(%s).slice(0, 3).concat([['strays', function () {
                  var strays = seen.filter(function (r) { return r.ok; }).length;
                  return Promise.resolve(strays + ' answers, own ' +
                      answers.filter(function (a, i) { return answers.indexOf(a) === i; }).join());
                }]]));
              });
        """ % SET_CHANNEL, "<iframe src='%s/framed.html'></iframe>" % PRODUCTION))
        self.server.put(PRODUCTION, "framed.html", probe_document("framed-production", SET_CHANNEL))
        shell = self.launch()
        second = self.server.wait_for(lambda r: r.get("tag") == "second", what="the second page's report")
        self.assertEqual(second["titles"], ['"Quarnel"'])
        self.assertEqual(second["strays"], 0)
        self.assertEqual(self.outcomes("elsewhere"), {
            "own-internals": REFUSED % "set_channel", "handler": "absent",
            "own-event": REFUSED % "set_channel",
            "strays": "0 answers, own Command host:app.version not allowed by ACL"})
        self.assertEqual(self.outcomes("framed-production"), SHUT)
        self.assert_channel_file_unwritten()
        self.assertEqual(shell.close(), 0)

    def test_data_and_blob_documents_in_the_main_window_are_refused(self):
        # The production page sends the main window to a document it makes itself. If the
        # engine won't load it, the page stays and says so a while later.
        document = "<!doctype html><meta charset='utf-8'><script>" + ATTEMPTS + (
            "attempt('made', routes(%s).slice(0, 3));" % SET_CHANNEL) + "</script>"
        navigations = {
            "data": "location.href = 'data:text/html;charset=utf-8,' + encodeURIComponent(DOCUMENT);",
            "blob": "location.href = URL.createObjectURL(new Blob([DOCUMENT], {type: 'text/html'}));",
        }
        refused = {"own-internals": REFUSED % "set_channel", "handler": "absent",
                   "own-event": REFUSED % "set_channel"}
        for kind, navigate in navigations.items():
            with self.subTest(document=kind):
                self.server.clear_reports()
                self.server.put(PRODUCTION, "index.html", page("""
                    var DOCUMENT = %s;
                    %s
                    setTimeout(function () { report({tag: 'made', stayed: true, done: true}); }, 5000);
                """ % (script_string(document), navigate)))
                shell = self.launch()
                result = self.server.wait_for(lambda r: r.get("tag") == "made" and r.get("done"))
                if not result.get("stayed"):
                    self.assertEqual(self.outcomes("made"), refused)
                self.assert_channel_file_unwritten()
                self.assertEqual(shell.close(), 0)

    def test_a_production_document_with_an_opaque_origin_is_any_other_page(self):
        # Uploaded HTML is commonly shown with a sandbox policy: the document keeps its
        # production address, but its origin is opaque, and the engine says so.
        self.server.put(PRODUCTION, "index.html", page("location.replace('/uploaded.html');"))
        self.server.put(PRODUCTION, "uploaded.html", "<!doctype html><meta charset='utf-8'><script>" +
                        ATTEMPTS + """
            attempt('sandboxed-top', routes(%s).slice(0, 3).concat([
              ['version', viaInternals(function () { return window; }, 'get_version_info', {})],
              ['origin', function () { return Promise.resolve(String(self.origin)); }]]));
        """ % SET_CHANNEL + "</script>")
        self.server.put(PRODUCTION, "uploaded.html.headers",
                        "Content-Security-Policy: sandbox allow-scripts\n")
        shell = self.launch()
        self.assertEqual(self.outcomes("sandboxed-top"), {
            "own-internals": REFUSED % "set_channel", "handler": "absent",
            "own-event": REFUSED % "set_channel", "version": REFUSED % "get_version_info",
            "origin": "null"})
        self.assert_channel_file_unwritten()
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
