// A small promise API over the desktop shell's page internals, for pages that want more than
// the four shell commands: the window, the application, the standard folders and events.
// Every call returns a promise; a result is the parsed JSON value the shell answered with.
(function (global) {
  'use strict';
  var internals = global.__hostInternals;
  if (!internals) {
    global.quarnelHost = { available: false };
    return;
  }
  function call(name, args) {
    return internals.invoke('host:' + name, args).then(function (text) { return JSON.parse(text); });
  }
  function query(name) {
    return function (label) { return call(name, label ? { label: label } : {}); };
  }
  // Listens to an event; resolves with a function that stops listening.
  function listen(event, handler) {
    var callback = internals.registerCallback(function (message) { handler(message.payload, message); });
    return call('event.listen', { event: event, handler: callback }).then(function (id) {
      return function () {
        internals.unregisterCallback(callback);
        return call('event.unlisten', { event: event, eventId: id });
      };
    });
  }
  global.quarnelHost = {
    available: true,
    app: {
      name: function () { return call('app.name'); },
      version: function () { return call('app.version'); },
      identifier: function () { return call('app.identifier'); },
      hostVersion: function () { return call('app.host_version'); }
    },
    window: {
      title: query('window.title'),
      innerSize: query('window.inner_size'),
      outerPosition: query('window.outer_position'),
      scaleFactor: query('window.scale_factor'),
      isFocused: query('window.is_focused'),
      isMaximized: query('window.is_maximized'),
      currentMonitor: query('window.current_monitor'),
      toggleMaximize: query('window.toggle_maximize'),
      onResized: function (handler) { return listen('host:window-resized', handler); },
      onFocusChanged: function (handler) { return listen('host:window-focus', handler); }
    },
    path: {
      resolveDirectory: function (directory, path) {
        return call('path.resolve_directory', path ? { directory: directory, path: path } : { directory: directory });
      },
      join: function () { return call('path.join', { paths: Array.prototype.slice.call(arguments) }); }
    },
    // Menus: `items` are descriptions ({kind, id, text, accelerator, items}); `onChoose(id)` gets
    // the id of the item a person chose. Resolves with the menu's {rid}.
    menu: {
      create: function (items, onChoose) {
        var handler = internals.registerCallback(function (message) { onChoose(message); });
        return call('menu.new', { kind: 'menu', items: items, handler: handler });
      },
      setAsWindowMenu: function (menu) { return call('menu.set_as_window_menu', { rid: menu.rid }); },
      popup: function (menu, at) { return call('menu.popup', at ? { rid: menu.rid, at: at } : { rid: menu.rid }); }
    },
    tray: {
      create: function (options, onClick) {
        var args = {};
        for (var key in options) { args[key] = options[key]; }
        if (onClick) { args.handler = internals.registerCallback(onClick); }
        return call('tray.new', args);
      },
      setTooltip: function (icon, tooltip) { return call('tray.set_tooltip', { rid: icon.rid, tooltip: tooltip }); },
      setTitle: function (icon, title) { return call('tray.set_title', { rid: icon.rid, title: title }); }
    },
    event: {
      listen: listen,
      emit: function (event, payload) { return call('event.emit', { event: event, payload: payload }); }
    }
  };
})(window);
