#include "host/gtk/page_scripts.hpp"

namespace quarnel::host::gtk {

// Calls travel from the page world to the isolated world as a string in a CustomEvent on
// document: strings cross worlds, and the page can't reach the isolated world's message handler
// or forge the URL that the relay reads itself. The page-world functions are made once, at
// document start, from the built-ins as they are then.

PageTransport page_transport() {
    return PageTransport{
        .post = R"JS((function (doc, Event) {
    var dispatch = doc.dispatchEvent.bind(doc);
    return function (text) { dispatch(new Event('__quarnel-host-call', { detail: text })); };
  })(document, CustomEvent))JS",
        .subscribe = R"JS((function (doc) {
    var listen = doc.addEventListener.bind(doc);
    return function (callback) {
      listen('__quarnel-host-reply', function (e) { callback(e.detail); });
    };
  })(document))JS",
    };
}

// The relay sends the document's origin as the engine has it (self.origin, read here where the
// page can't redefine it) and its address, each ended by a line break, which neither holds. A
// document keeps its origin for its life and each new document runs the relay anew, listening on
// that document only, so the origin is read once, at document start; the address can change
// within a document (history.pushState, fragments) and is read for each call. The
// engine's conversion of a message to UTF-8 stops at an unpaired surrogate, so the relay replaces
// those first (the internals script's JSON has none; a message a page dispatches by hand may). When
// the native side can't be reached, the relay itself rejects the call under the id the message
// starts with.
const std::string& relay_script() {
    static const std::string script = R"JS((function () {
  var CALL = '__quarnel-host-call', REPLY = '__quarnel-host-reply';
  var handler = window.webkit.messageHandlers.quarnelHost;
  var doc = document, place = location, stringify = JSON.stringify, Event = CustomEvent;
  var origin = self.origin + '\n';
  var toWellFormed = String.prototype.toWellFormed || function () {
    return this.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g,
                        '\ufffd');
  };
  function reply(text) { doc.dispatchEvent(new Event(REPLY, { detail: text })); }
  doc.addEventListener(CALL, function (e) {
    var text = e.detail;
    if (typeof text !== 'string') { return; }
    var message = origin + place.href + '\n' + toWellFormed.call(text);
    handler.postMessage(message).then(reply, function (err) {
      var id = parseInt(text, 10);
      if (id !== id) { return; }
      reply('{"id":' + id + ',"ok":false,"text":' +
            stringify(String(err && err.message ? err.message : err)) + '}');
    });
  });
})();)JS";
    return script;
}

}  // namespace quarnel::host::gtk
