#include "host/page_call.hpp"

namespace quarnel::host {

// window.__hostInternals.invoke(name, args) sends "<id> <JSON>" (see page_call.cpp) and keeps
// the call pending until a reply with its id arrives. The script takes its own references to
// the built-ins it uses before any page script runs, so a page that later replaces JSON,
// Promise, Uint8Array or Function.prototype.call can't break or observe the channel. It acts in
// the top frame only, whichever frames an engine runs document-start scripts in. ES5 only.
std::string internals_script(const PageTransport& transport) {
    static constexpr std::string_view head = R"JS((function () {
  if (typeof window === 'undefined' || window !== window.top || window.__hostInternals) { return; }
  var post = ()JS";
    static constexpr std::string_view middle = R"JS(), subscribe = ()JS";
    static constexpr std::string_view tail = R"JS();
  var stringify = JSON.stringify, parse = JSON.parse, toText = String, PromiseCtor = Promise;
  var U8 = Uint8Array, isView = ArrayBuffer.isView, AB = ArrayBuffer;
  var toList = Function.prototype.call.bind(Array.prototype.slice);
  var defineProperty = Object.defineProperty, freeze = Object.freeze;
  var pending = Object.create(null), nextId = 1;
  // Callbacks the host calls later (event listeners, menu and tray clicks). Ids start at a
  // random point, so a delivery meant for an earlier page that arrives late finds nothing here.
  var callbacks = Object.create(null);
  var nextCallback = 1 + Math.floor(Math.random() * 0x3fffffff);
  function registerCallback(fn, once) {
    if (typeof fn !== 'function') { throw new TypeError('a callback must be a function'); }
    var id = nextCallback++;
    callbacks[id] = { fn: fn, once: once === true };
    return id;
  }
  function unregisterCallback(id) { delete callbacks[id]; }
  function deliver(id, payload) {
    var c = callbacks[id];
    if (!c) { return; }
    if (c.once) { delete callbacks[id]; }
    c.fn(payload);
  }
  function reason(err) { return toText(err && err.message ? err.message : err); }
  subscribe(function (text) {
    var reply;
    try { reply = parse(text); } catch (x) { return; }
    if (!reply || typeof reply.id !== 'number') { return; }
    var call = pending[reply.id];
    if (!call) { return; }
    delete pending[reply.id];
    if (reply.ok === true) { call.resolve(reply.text); } else { call.reject(reply.text); }
  });
  function body(name, args) {
    if (args instanceof AB) { return { cmd: name, bytes: toList(new U8(args)) }; }
    if (isView(args)) {
      return { cmd: name, bytes: toList(new U8(args.buffer, args.byteOffset, args.byteLength)) };
    }
    return { cmd: name, args: args === undefined ? {} : args };
  }
  function invoke(name, args) {
    return new PromiseCtor(function (resolve, reject) {
      var id = nextId++, message;
      try {
        message = id + ' ' + stringify(body(toText(name), args));
      } catch (err) {
        reject(reason(err));
        return;
      }
      pending[id] = { resolve: resolve, reject: reject };
      try {
        post(message);
      } catch (err) {
        delete pending[id];
        reject(reason(err));
      }
    });
  }
  defineProperty(window, '__hostInternals', {
    value: freeze({ invoke: invoke, registerCallback: registerCallback,
                    unregisterCallback: unregisterCallback, deliver: deliver }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";
    std::string script;
    script.reserve(head.size() + transport.post.size() + middle.size() +
                   transport.subscribe.size() + tail.size());
    script.append(head)
        .append(transport.post)
        .append(middle)
        .append(transport.subscribe)
        .append(tail);
    return script;
}

}  // namespace quarnel::host
