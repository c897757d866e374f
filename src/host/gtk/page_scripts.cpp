#include "host/gtk/page_scripts.hpp"

namespace quarnel::host::gtk {

// Calls travel from the page world to the isolated world as a JSON string in a
// CustomEvent on document: strings cross worlds, and the page can't reach the
// isolated world's message handler or forge the URL that the relay reads itself.
// Both scripts keep their own references to the built-ins they use, so a page
// that replaces JSON or CustomEvent later can't break or observe the channel.

const std::string& internals_script() {
    static const std::string script = R"JS((function () {
  if (window.__hostInternals) { return; }
  var CALL = '__quarnel-host-call', REPLY = '__quarnel-host-reply';
  var doc = document, stringify = JSON.stringify, parse = JSON.parse;
  var PromiseCtor = Promise, Event = CustomEvent, U8 = Uint8Array, AB = ArrayBuffer;
  var dispatch = doc.dispatchEvent.bind(doc), slice = Array.prototype.slice;
  var pending = {}, nextId = 1;
  doc.addEventListener(REPLY, function (e) {
    var msg;
    try { msg = parse(e.detail); } catch (x) { return; }
    var p = pending[msg.id];
    if (!p) { return; }
    delete pending[msg.id];
    if (msg.ok) { p.resolve(msg.text); } else { p.reject(msg.text); }
  });
  function body(args) {
    if (args instanceof AB) { return { bytes: slice.call(new U8(args)) }; }
    if (AB.isView(args)) { return { bytes: slice.call(new U8(args.buffer, args.byteOffset, args.byteLength)) }; }
    return { args: args === undefined ? {} : args };
  }
  function invoke(name, args) {
    return new PromiseCtor(function (resolve, reject) {
      var id = nextId++, message;
      try {
        var b = body(args);
        b.id = id;
        b.cmd = String(name);
        message = stringify(b);
      } catch (err) {
        reject(String(err && err.message ? err.message : err));
        return;
      }
      pending[id] = { resolve: resolve, reject: reject };
      dispatch(new Event(CALL, { detail: message }));
    });
  }
  Object.defineProperty(window, '__hostInternals', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();)JS";
    return script;
}

const std::string& relay_script() {
    static const std::string script = R"JS((function () {
  var CALL = '__quarnel-host-call', REPLY = '__quarnel-host-reply';
  var handler = window.webkit.messageHandlers.quarnelHost;
  var doc = document, stringify = JSON.stringify, parse = JSON.parse, Event = CustomEvent;
  function reply(text) { doc.dispatchEvent(new Event(REPLY, { detail: text })); }
  doc.addEventListener(CALL, function (e) {
    if (typeof e.detail !== 'string') { return; }
    var id;
    try { id = parse(e.detail).id; } catch (x) { return; }
    handler.postMessage(stringify({ url: location.href, call: e.detail })).then(reply, function (err) {
      reply(stringify({ id: id, ok: false, text: String(err && err.message ? err.message : err) }));
    });
  });
})();)JS";
    return script;
}

}  // namespace quarnel::host::gtk
