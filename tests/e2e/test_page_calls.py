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
function deep(levels) {
  var v = below(2) ? [] : {};
  for (var i = 1; i < levels; i++) { v = below(2) ? [v] : {k: v}; }
  return v;
}
function depth(v) {  // levels of arrays and objects
  if (!v || typeof v !== 'object' || ArrayBuffer.isView(v) || v instanceof ArrayBuffer) { return 0; }
  var most = 0;
  for (var k in v) { if (Object.prototype.hasOwnProperty.call(v, k)) { most = Math.max(most, depth(v[k])); } }
  return most + 1;
}
function args() {
  switch (below(12)) {
    case 10: return deep(100 + below(200));
    case 11: return {channel: deep(below(3) ? 20 : 200), n: pick([1e308, -1e308, 2e53, 4294967296])};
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
  // The envelope is one level of the call, the arguments the rest.
  if (depth(a) + 1 > 128) {
    return {rejected: 'malformed page call: the call nests deeper than 128 levels'};
  }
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


# What a hostile page throws at the host's own families: nesting past the limit sent as raw text
# (no JSON writer in the way), numbers no argument can hold, and loops that go past every limit a
# page has. Each group reports how its calls settled; then the shell must still answer.
HOSTILE_CALLS = """
var invoke = window.__hostInternals.invoke;
var nextRaw = 500000;
// A call written by hand onto the page's side of the transport.
function raw(body) {
  var id = nextRaw++;
  return new Promise(function (done) {
    document.addEventListener('__quarnel-host-reply', function (e) {
      var reply = JSON.parse(e.detail);
      if (reply.id !== id) { return; }
      if (reply.ok) { done(reply.text); } else { done(Promise.reject(reply.text)); }
    });
    document.dispatchEvent(new CustomEvent('__quarnel-host-call', {detail: id + ' ' + body}));
  });
}
function nested(levels) { return new Array(levels + 1).join('[') + new Array(levels + 1).join(']'); }
// Settles every call of a group; reports how many resolved and each distinct rejection.
function group(name, calls) {
  return Promise.all(calls.map(function (p) {
    return p.then(function (r) { return {resolved: r}; }, function (e) { return {rejected: String(e)}; });
  })).then(function (outcomes) {
    var resolved = 0, rejections = {};
    outcomes.forEach(function (o) {
      if ('resolved' in o) { resolved++; } else { rejections[o.rejected] = (rejections[o.rejected] || 0) + 1; }
    });
    report({group: name, settled: outcomes.length, resolved: resolved, rejections: rejections});
  });
}
function times(n, make) { var out = []; for (var i = 0; i < n; i++) { out.push(make(i)); } return out; }
var pixel = {width: 1, height: 1, rgba: [1, 2, 3, 4]};
var steps = [
  function () {
    return group('deep', [raw('{"cmd":"host:event.emit","args":{"event":"x","payload":' + nested(100000) + '}}'),
                          raw('{"cmd":"host:menu.new","args":{"kind":"menu","items":' + nested(5000) + '}}'),
                          raw('{"cmd":"get_version_info","args":' + nested(128) + '}')]);
  },
  function () { return group('deep-enough', [raw('{"cmd":"host:event.emit","args":{"event":"x","payload":' + nested(125) + '}}')]); },
  function () { return group('beyond-double', [raw('{"cmd":"host:window.monitor_from_point","args":{"x":1e400,"y":0}}')]); },
  function () {
    var menu;
    return invoke('host:menu.new', {kind: 'menu'}).then(function (text) {
      menu = JSON.parse(text).rid;
      return group('huge-numbers', [
        invoke('host:menu.popup', {rid: menu, at: {x: 1e300, y: 0}}),
        invoke('host:menu.insert', {rid: menu, position: 1e300, items: []}),
        invoke('host:window.monitor_from_point', {x: 1e308, y: -1e308}),
        invoke('host:image.from_pixels', {width: 1e300, height: 1, rgba: []}),
        invoke('host:resources.close', {rid: 1e20}),
        invoke('host:event.listen', {event: 'x', handler: 18446744073709551616}),
        invoke('host:event.unlisten', {eventId: -1})]);
    });
  },
  function () { return group('images', times(1100, function () { return invoke('host:image.from_pixels', pixel); })); },
  function () {
    var handler = window.__hostInternals.registerCallback(function () {});
    return group('listeners', times(1100, function () { return invoke('host:event.listen', {event: 'flood', handler: handler}); }));
  },
  function () { return group('emit', [invoke('host:event.emit', {event: 'flood', payload: new Array(100001).join('x')})]); },
  function () { return group('tray-icons', times(12, function () { return invoke('host:tray.new', {}); })); },
  function () {
    // One submenu into the last, one call each, until the host refuses.
    var last, made = 0;
    function deeper() {
      return invoke('host:menu.new', {kind: 'submenu', text: 's'}).then(function (text) {
        var sub = JSON.parse(text).rid;
        return invoke('host:menu.append', {rid: last, items: [sub]}).then(function () { last = sub; made++; return deeper(); });
      });
    }
    return invoke('host:menu.new', {kind: 'menu'}).then(function (text) {
      last = JSON.parse(text).rid;
      return group('menu-chain', [deeper()]);
    })
      .then(function () { report({group: 'menu-chain-length', levels: made}); });
  },
  function () { return group('menu-objects', times(4200, function () { return invoke('host:menu.new', {kind: 'item', text: 'x'}); })); },
  function () {
    return group('files', times(40, function (i) {
      return invoke('host:image.from_path', {path: ['/proc/self/pagemap', '%(fifo)s', '/dev/zero', '/nonexistent.png'][i %% 4]});
    }));
  },
  function () { return group('after', [invoke('get_version_info'), invoke('host:app.version')]); },
];
steps.reduce(function (chain, step) { return chain.then(step); }, Promise.resolve());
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


    def test_hostile_depths_numbers_and_loops_all_settle_and_the_shell_still_answers(self):
        fifo = os.path.join(self.home, "icon.png")
        os.mkfifo(fifo)
        self.server.put(PRODUCTION, "index.html", page(HOSTILE_CALLS % {"fifo": fifo}))
        shell = self.launch()

        def settled(name):
            return self.server.wait_for(lambda r: r.get("group") == name, timeout=300, what="group " + name)

        too_deep = "malformed page call: the call nests deeper than 128 levels"
        self.assertEqual(settled("deep")["rejections"], {too_deep: 3})
        self.assertEqual(settled("deep-enough")["resolved"], 1)
        self.assertEqual(settled("beyond-double")["rejections"], {"malformed page call: the call is not JSON": 1})
        whole = "must be a whole number from "
        self.assertEqual(settled("huge-numbers")["rejections"], {
            "x must be a number from -1048576 to 1048576": 1,
            "position " + whole + "0 to 4294967295": 1,
            "x must be a number from -2147483648 to 2147483647": 1,
            "width " + whole + "1 to 16384": 1,
            "rid " + whole + "1 to 4294967295": 1,
            "handler " + whole + "1 to 4294967295": 1,
            "eventId " + whole + "1 to 4294967295": 1})
        for name, limit, what in (("images", 1024, "images"), ("listeners", 1024, "listeners"),
                                  ("tray-icons", 8, "tray icons")):
            outcome = settled(name)
            self.assertEqual(outcome["resolved"], limit, outcome)
            self.assertEqual(list(outcome["rejections"]), ["the page holds too many %s (at most %d)" % (what, limit)])
        self.assertEqual(settled("emit")["resolved"], 1)
        self.assertEqual(settled("menu-chain")["rejections"], {"menus nest too deep (at most 16 levels)": 1})
        self.assertEqual(settled("menu-chain-length")["levels"], 16)
        # The page held the menu the numbers were tried on, and the chain's root, its sixteen
        # levels and the submenu refused a seventeenth.
        menus = settled("menu-objects")
        self.assertEqual(menus["resolved"], 4096 - 1 - 18, menus)
        self.assertEqual(list(menus["rejections"]), ["the page holds too many menu objects (at most 4096)"])
        files = settled("files")
        self.assertEqual(files["resolved"], 0)
        self.assertEqual(files["settled"], 40)
        self.assertTrue(set(files["rejections"]) <= {
            "image file %s can't be read as a PNG or ICO image" % path
            for path in ("/proc/self/pagemap", fifo, "/dev/zero", "/nonexistent.png")} |
            {"too many files are being read; try again when they are done"}, files)
        after = settled("after")
        self.assertEqual(after["resolved"], 2, after)
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
