"""Every page call settles, whatever the page sends: unpaired surrogates, junk names and
arguments of every kind, many calls at once."""
import os
import unittest

from harness import PRODUCTION, E2ETestCase, page

VERSION_REPORT = '{"ok":true,"platform":"windows","versionCode":20016,"versionName":"0.2.16"}'
INVALID_CHANNEL = '{"error":"invalid-channel","ok":false}'

SEQUENCE = """
function settle(name, promise) {
  return promise.then(function (r) { report({step: name, resolved: r}); },
                      function (e) { report({step: name, rejected: e}); });
}
"""

# Seeded random calls: names from the command table and junk, arguments of every JSON type,
# typed arrays, large strings and unpaired surrogates. Calls go out in batches; each settled
# value is checked where its answer is known. A watchdog reports the calls still pending.
RANDOM_CALLS = """
var invoke = window.__hostInternals.invoke;
var COUNT = %(count)d, BATCH = 200, WATCHDOG_MS = %(watchdog_ms)d;
var NAMES = ['get_version_info', 'install_update', 'cancel_update', 'set_channel'];
var CHANNEL_WORDS = ['crm', 'prod', 'production', 'beta'];
var VERSION = '%(version)s';
var state = %(seed)d >>> 0;
function random() {  // mulberry32
  state = (state + 0x6D2B79F5) >>> 0;
  var t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
function below(n) { return Math.floor(random() * n); }
function pick(list) { return list[below(list.length)]; }
function unit() {
  switch (below(8)) {
    case 0: return 0xD800 + below(0x400);  // lone high
    case 1: return 0xDC00 + below(0x400);  // lone low
    case 2: return pick([0, 0x5C, 0x22, 0x0A, 0x2028, 0xFFFD, 0xFEFF]);
    case 3: return 0x80 + below(0xD800 - 0x80);
    default: return 0x20 + below(0x5F);
  }
}
function junk(max) {
  var units = [], n = below(max + 1);
  for (var i = 0; i < n; i++) {
    if (below(10) === 0) { units.push(0xD83D, 0xDE00); } else { units.push(unit()); }
  }
  return String.fromCharCode.apply(null, units);
}
function large() {
  var s = 'x';
  for (var n = 1 + below(20); n > 0; n--) { s += s; }  // up to 1 MiB units
  return s + junk(4);
}
function value(depth) {
  switch (below(depth > 3 ? 6 : 9)) {
    case 0: return null;
    case 1: return below(2) === 0;
    case 2: return pick([0, -0, 5, -1, 255, 256, 2147483648, 9007199254740993, 1e308, 1e-300, 1.5]);
    case 3: return pick([Infinity, NaN, undefined]);
    case 4: case 5: return junk(12);
    case 6: var a = []; for (var i = below(5); i > 0; i--) { a.push(value(depth + 1)); } return a;
    default:
      var o = {};
      for (var j = below(5); j > 0; j--) { o[junk(6)] = value(depth + 1); }
      return o;
  }
}
function typedArray() {
  var n = below(64), bytes = new Uint8Array(n);
  for (var i = 0; i < n; i++) { bytes[i] = below(256); }
  switch (below(5)) {
    case 0: return bytes;
    case 1: return bytes.buffer;
    case 2: return new Int16Array(bytes.buffer, 0, n >> 1);
    case 3: return new Float64Array([below(1000) / 7, -1, NaN]);
    default: return new DataView(bytes.buffer, n >> 2);
  }
}
function name() {
  switch (below(8)) {
    case 0: case 1: case 2: return pick(NAMES);
    case 3: return pick(NAMES) + junk(2);
    case 4: return 'host:' + junk(8);
    case 5: return pick(['', '\\ud800', '\\udc00beta', 'Set_Channel', 'get_version']);
    case 6: return pick([5, null, undefined, {}, [1, 2], true]);
    default: return junk(20);
  }
}
function args() {
  switch (below(10)) {
    case 0: return undefined;
    case 1: return typedArray();
    case 2: return {channel: below(2) ? junk(10) : value(2)};
    case 3: return {exeUrl: below(2) ? junk(30) : value(2), expectedSha256: junk(64)};
    case 4: return {channel: large()};
    case 5: return large();
    default: return value(0);
  }
}
// Only junk words reach set_channel: a real one would navigate away from this page.
function harmless(n, a) {
  if (a && typeof a === 'object' && typeof a.channel === 'string' &&
      CHANNEL_WORDS.indexOf(a.channel.toLowerCase()) >= 0) {
    a.channel = '\\ud800' + a.channel;
  }
  return a;
}
function wellFormed(s) {
  var out = '';
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i), next = i + 1 < s.length ? s.charCodeAt(i + 1) : 0;
    if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      out += s.charAt(i) + s.charAt(i + 1);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += '\ufffd';
    } else {
      out += s.charAt(i);
    }
  }
  return out;
}
// The answer a call must get when it is known from its name and arguments alone.
function expected(n, a) {
  var text = wellFormed(String(n));
  // Junk names under the host's prefix are in no grant of the access table.
  if (text.indexOf('host:') === 0) { return {rejected: 'Command ' + text + ' not allowed by ACL'}; }
  if (NAMES.indexOf(text) < 0) { return {rejected: 'Command ' + text + ' not found'}; }
  if (text === 'get_version_info') { return {resolved: VERSION}; }
  if (text === 'cancel_update') { return {resolved: '{"ok":true}'}; }
  return null;
}
var pending = {}, settled = 0, checked = 0, wrong = [], fired = 0;
function call(index) {
  var n = name(), a = harmless(n, args()), want = expected(n, a);
  pending[index] = {name: String(n).slice(0, 40)};
  function done(kind, text) {
    if (!pending[index]) { wrong.push({index: index, problem: 'settled twice'}); return; }
    delete pending[index];
    settled++;
    if (typeof text !== 'string') {
      wrong.push({index: index, problem: kind + ' with a ' + typeof text});
    } else if (want && ++checked && want[kind] !== text) {
      wrong.push({index: index, name: String(n).slice(0, 40), want: want, got: kind + ': ' + text.slice(0, 200)});
    }
  }
  return invoke(n, a).then(function (r) { done('resolved', r); },
                           function (e) { done('rejected', e); });
}
var watchdog = setTimeout(function () {
  var left = Object.keys(pending);
  report({random: 'stuck', fired: fired, settled: settled, pending: left.length,
          examples: left.slice(0, 10).map(function (k) { return pending[k]; })});
}, WATCHDOG_MS);
function batch() {
  if (fired >= COUNT) {
    clearTimeout(watchdog);
    invoke('get_version_info').then(function (after) {
      report({random: 'done', fired: fired, settled: settled, checked: checked, wrong: wrong.slice(0, 10),
              wrongCount: wrong.length, after: after});
    }, function (e) { report({random: 'done', afterRejected: String(e)}); });
    return;
  }
  var calls = [];
  for (var i = 0; i < BATCH && fired < COUNT; i++) { calls.push(call(fired++)); }
  Promise.all(calls).then(batch);
}
batch();
"""


class PageCallsTest(E2ETestCase):
    def outcome(self, step):
        return self.server.wait_for(lambda r: r.get("step") == step, what="step " + step)

    def test_unpaired_surrogates_settle_with_the_answers_of_well_formed_text(self):
        self.write_channel_file(b'{"channel":"crm"}')
        self.server.put(PRODUCTION, "index.html", page(SEQUENCE + r"""
            var invoke = window.__hostInternals.invoke;
            settle('lone-name', invoke('\ud800', {}))
              .then(function () { return settle('lone-arg', invoke('get_version_info', {a: '\ud800'})); })
              .then(function () { return settle('lone-channel', invoke('set_channel', {channel: '\udc00beta'})); })
              .then(function () { return settle('lone-key', invoke('set_channel', {'\ud800channel': 'beta'})); })
              .then(function () { return settle('pair', invoke('\ud83d\ude00')); })
              .then(function () { return settle('cyclic', (function () { var o = {}; o.o = o; return invoke('x', o); })()); });
        """))
        shell = self.launch()
        self.assertEqual(self.outcome("lone-name").get("rejected"), "Command \ufffd not found")
        self.assertEqual(self.outcome("lone-arg").get("resolved"), VERSION_REPORT)
        self.assertEqual(self.outcome("lone-channel").get("resolved"), INVALID_CHANNEL)
        self.assertEqual(self.outcome("lone-key").get("rejected"),
                         "invalid args `channel` for command `set_channel`: command set_channel missing required "
                         "key channel")
        self.assertEqual(self.outcome("pair").get("rejected"), "Command \U0001F600 not found")
        self.assertIn("rejected", self.outcome("cyclic"))
        with open(self.channel_file(), "rb") as f:
            self.assertEqual(f.read(), b'{"channel":"crm"}')
        self.assertEqual(shell.close(), 0)

    def test_a_malformed_message_is_refused_under_the_callers_id(self):
        # Messages written by hand straight onto the page's side of the transport, including a
        # raw unpaired surrogate that no JSON writer escaped.
        self.server.put(PRODUCTION, "index.html", page(r"""
            var seen = {};
            document.addEventListener('__quarnel-host-reply', function (e) {
              var reply = JSON.parse(e.detail);
              if (reply.id >= 70 && !seen[reply.id]) { seen[reply.id] = 1; report({reply: reply}); }
            });
            function send(text) {
              document.dispatchEvent(new CustomEvent('__quarnel-host-call', {detail: text}));
            }
            send('71 {"cmd":"\ud800x"}');
            send('72 {"cmd":');
            send('73 {"cmd":"set_channel","bytes":[300]}');
            send('74 ' + String.fromCharCode(0) + '{"cmd":"get_version_info"}');
            send('75 {"cmd":"a\udc00\ud800\ud83d\ude00x"}');
        """))
        shell = self.launch()

        def reply(call_id):
            return self.server.wait_for(lambda r: r.get("reply", {}).get("id") == call_id,
                                        what="reply %d" % call_id)["reply"]

        self.assertEqual(reply(71), {"id": 71, "ok": False, "text": "Command \ufffdx not found"})
        self.assertEqual(reply(72), {"id": 72, "ok": False, "text": "malformed page call: the call is not JSON"})
        self.assertEqual(reply(73), {"id": 73, "ok": False, "text":
                                     "malformed page call: the byte body is not a list of integers from 0 to 255"})
        self.assertEqual(reply(74), {"id": 74, "ok": False, "text": "malformed page call: the call is not JSON"})
        self.assertEqual(reply(75), {"id": 75, "ok": False, "text": "Command a\ufffd\ufffd\U0001F600x not found"})
        self.assertEqual(shell.close(), 0)

    def test_thousands_of_random_calls_all_settle_and_the_shell_still_answers(self):
        count = int(os.environ.get("QUARNEL_E2E_RANDOM_CALLS", "3000"))
        seed = int(os.environ.get("QUARNEL_E2E_RANDOM_SEED", "20161"))
        self.server.put(PRODUCTION, "index.html", page(RANDOM_CALLS % {
            "count": count, "seed": seed, "watchdog_ms": 240000, "version": VERSION_REPORT}))
        shell = self.launch()
        result = self.server.wait_for(lambda r: "random" in r, timeout=300, what="random calls")
        self.assertEqual(result.get("random"), "done", result)
        self.assertEqual((result["fired"], result["settled"]), (count, count), result)
        self.assertEqual(result["wrongCount"], 0, result["wrong"])
        # Most names have a known answer (the version report, or not found): they were compared.
        self.assertGreater(result["checked"], count // 3, result)
        self.assertEqual(result["after"], VERSION_REPORT)
        self.assertFalse(os.path.exists(self.channel_file()))
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
