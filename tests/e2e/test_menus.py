"""Native menus built by the page: a menu bar above the web view, its accelerators, its removal."""
import os
import subprocess
import unittest

from harness import PRODUCTION, E2ETestCase, page

# The page's helpers: call a host command and parse its JSON answer; report a failure.
MENUS_JS = """
var host = window.__hostInternals;
function call(name, args) {
  return host.invoke('host:menu.' + name, args).then(JSON.parse);
}
function failed(e) { report({failed: String(e)}); }
function nextResize() {
  return new Promise(function (resolve) {
    window.addEventListener('resize', function () { resolve(window.innerHeight); }, {once: true});
  });
}
var chosen = host.registerCallback(function (id) {
  report({chosen: id});
  if (window.onChosen) { window.onChosen(id); }
});
var FILE_MENU = {kind: 'menu', handler: chosen, items: [
  {kind: 'submenu', id: 'file', text: '&File', items: [
    {kind: 'item', id: 'keyed', text: 'Do &K', accelerator: 'CmdOrCtrl+Shift+K'},
    {kind: 'check', id: 'wrap', text: '&Wrap', checked: true},
    {kind: 'separator'},
    {kind: 'item', id: 'off', text: 'Off', enabled: false, accelerator: 'Ctrl+Shift+J'}]}]};
"""

RED_BODY = "<style>html, body { margin: 0; height: 100%; background: #ff0000; }</style>"


class MenusTest(E2ETestCase):
    def x(self, *args):
        env = dict(os.environ, DISPLAY=self.display.name)
        return subprocess.run(list(args), env=env, capture_output=True, text=True, check=True).stdout

    def shell_window(self):
        ids = self.x("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quarnel$").split()
        return ids[0]

    def press(self, *keys):
        window = self.shell_window()
        self.x("xdotool", "windowactivate", "--sync", window)
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def red_rows_from_top(self):
        """How many rows at the top of the window's client area are not the page's red."""
        path = os.path.join(self.home, "shot.png")
        self.x("import", "-window", self.shell_window(), path)
        width, height = map(int, self.x("identify", "-format", "%w %h", path).split())
        pixels = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                                check=True).stdout
        middle = width // 2
        for row in range(height):
            r, g, b = pixels[(row * width + middle) * 3:(row * width + middle) * 3 + 3]
            if (r, g, b) == (255, 0, 0):
                return row
        return height

    def step(self, key):
        return self.server.wait_for(lambda r: key in r or "failed" in r, what=key)

    def test_a_menu_bar_sits_above_the_page_takes_its_keys_and_gives_the_room_back(self):
        self.server.put(PRODUCTION, "index.html", page(MENUS_JS + """
            var full = window.innerHeight, menuRid = 0;
            // Choosing Wrap ends the test: its state is read, then the bar goes.
            window.onChosen = function (id) {
              if (id !== 'wrap') { return; }
              call('get', {rid: menuRid, id: 'wrap'}).then(function (wrap) {
                var back = nextResize();
                return host.invoke('host:menu.remove_window_menu', {}).then(function (removed) {
                  return back.then(function (height) {
                    report({removed: {result: removed, height: height, wrapChecked: wrap.checked}});
                  });
                });
              }).catch(failed);
            };
            host.invoke('host:window.inner_size', {}).then(JSON.parse).then(function (size) {
              var shrunk = nextResize();
              return call('new', FILE_MENU).then(function (menu) {
                menuRid = menu.rid;
                return call('set_as_window_menu', {rid: menu.rid});
              }).then(function () { return shrunk; }).then(function (height) {
                return host.invoke('host:window.inner_size', {}).then(JSON.parse).then(function (after) {
                  report({bar: {full: full, withBar: height, sizeBefore: size, sizeAfter: after}});
                });
              });
            }).catch(failed);
        """, RED_BODY))
        shell = self.launch()
        bar = self.step("bar").get("bar")
        self.assertIsNotNone(bar, self.server.reports())
        # The window keeps its size; the bar takes its rows from the web view, above it.
        self.assertEqual(bar["sizeBefore"], bar["sizeAfter"])
        self.assertLess(bar["withBar"], bar["full"])
        self.assertEqual(self.red_rows_from_top(), bar["full"] - bar["withBar"])

        self.press("ctrl+shift+k")
        self.assertEqual(self.step("chosen")["chosen"], "keyed")
        # A disabled item's accelerator does nothing; the check item is reached by its mnemonics.
        self.press("ctrl+shift+j")
        self.press("alt+f")
        self.press("w")
        removed = self.step("removed")["removed"]
        self.assertEqual([r["chosen"] for r in self.server.reports() if "chosen" in r],
                         ["keyed", "wrap"])
        self.assertEqual(removed, {"result": "true", "height": bar["full"], "wrapChecked": False})
        self.assertEqual(self.red_rows_from_top(), 0)
        self.assertEqual(shell.close(), 0)


    def test_the_bar_goes_with_the_page_that_made_it(self):
        self.server.put(PRODUCTION, "index.html", page(MENUS_JS + """
            if (!sessionStorage.getItem('full')) {
              sessionStorage.setItem('full', String(window.innerHeight));
              var shrunk = nextResize();
              call('create_default', {}).then(function (menu) {
                return call('set_as_app_menu', {rid: menu.rid});
              }).then(function () { return shrunk; }).then(function (height) {
                report({first: {full: window.innerHeight === height, withBar: height}});
                location.reload();
              }).catch(failed);
            } else {
              var full = Number(sessionStorage.getItem('full'));
              var settled = window.innerHeight === full ? Promise.resolve() : nextResize();
              settled.then(function () {
                return host.invoke('host:menu.remove_window_menu', {});
              }).then(function (removed) {
                report({second: {height: window.innerHeight, full: full, removed: removed}});
              }).catch(failed);
            }
        """, RED_BODY))
        shell = self.launch()
        first = self.step("first").get("first")
        self.assertIsNotNone(first, self.server.reports())
        second = self.step("second").get("second")
        self.assertIsNotNone(second, self.server.reports())
        # The reloaded page finds the whole client area again, and no bar left to remove.
        self.assertEqual(second, {"height": second["full"], "full": second["full"], "removed": "false"})
        self.assertLess(first["withBar"], second["full"])
        self.assertEqual(self.red_rows_from_top(), 0)
        self.assertEqual(shell.close(), 0)

    def test_a_popup_menu_at_a_point_of_the_page(self):
        self.server.put(PRODUCTION, "index.html", page(MENUS_JS + """
            call('new', {kind: 'menu', handler: chosen, items: [
              {kind: 'item', id: 'first', text: 'First'},
              {kind: 'item', id: 'second', text: 'Second'}]}).then(function (menu) {
              return call('popup', {rid: menu.rid, at: {x: 40, y: 30}});
            }).then(function (shown) { report({shown: shown}); }).catch(failed);
        """, RED_BODY))
        shell = self.launch()
        self.assertIsNone(self.step("shown").get("shown", "missing"), self.server.reports())
        # The menu has the keyboard: Down selects the first item, the next Down the second.
        self.x("xdotool", "key", "Down", "Down", "Return")
        self.assertEqual(self.step("chosen")["chosen"], "second")
        self.assertEqual(shell.close(), 0)

    def test_commands_build_read_and_change_menus_and_refuse_what_makes_no_sense(self):
        self.server.put(PRODUCTION, "index.html", page(MENUS_JS + """
            var r = {};
            // [name, command, arguments (may use earlier results)]
            var steps = [
              ['bogus', 'new', {kind: 'bogus'}],
              ['textless', 'new', {kind: 'separator', text: 'x'}],
              ['badKey', 'new', {kind: 'item', text: 'A', accelerator: 'Ctrl+Hyper'}],
              ['m', 'new', {kind: 'menu', id: 'm'}],
              ['a', 'new', {kind: 'item', id: 'a', text: 'A'}],
              ['b', 'new', {kind: 'check', id: 'b', text: 'B'}],
              ['sub', 'new', {kind: 'submenu', id: 'sub', text: 'Sub'}],
              ['append', 'append', function () { return {rid: r.m.rid, items: [r.a.rid]}; }],
              ['prepend', 'prepend', function () { return {rid: r.m.rid, items: [r.b.rid]}; }],
              ['insert', 'insert', function () {
                return {rid: r.m.rid, position: 1, items: [{kind: 'item', id: 'c', text: 'C'}]}; }],
              ['pastEnd', 'insert', function () { return {rid: r.m.rid, position: 9, items: [r.a.rid]}; }],
              ['itself', 'append', function () { return {rid: r.sub.rid, items: [r.sub.rid]}; }],
              ['menuAsItem', 'append', function () { return {rid: r.sub.rid, items: [r.m.rid]}; }],
              ['order', 'items', function () { return {rid: r.m.rid}; }],
              ['getC', 'get', function () { return {rid: r.m.rid, id: 'c'}; }],
              ['getNone', 'get', function () { return {rid: r.m.rid, id: 'zz'}; }],
              ['setText', 'set_text', function () { return {rid: r.a.rid, text: 'A2'}; }],
              ['text', 'text', function () { return {rid: r.a.rid}; }],
              ['setKey', 'set_accelerator', function () { return {rid: r.a.rid, accelerator: 'Ctrl+Q'}; }],
              ['key', 'accelerator', function () { return {rid: r.a.rid}; }],
              ['clearKey', 'set_accelerator', function () { return {rid: r.a.rid, accelerator: null}; }],
              ['noKey', 'accelerator', function () { return {rid: r.a.rid}; }],
              ['itemChecked', 'is_checked', function () { return {rid: r.a.rid}; }],
              ['check', 'set_checked', function () { return {rid: r.b.rid, checked: true}; }],
              ['checked', 'is_checked', function () { return {rid: r.b.rid}; }],
              ['disable', 'set_enabled', function () { return {rid: r.a.rid, enabled: false}; }],
              ['enabled', 'is_enabled', function () { return {rid: r.a.rid}; }],
              ['removeAt', 'remove_at', function () { return {rid: r.m.rid, position: 0}; }],
              ['remove', 'remove', function () { return {rid: r.m.rid, item: r.a.rid}; }],
              ['removeAgain', 'remove', function () { return {rid: r.m.rid, item: r.a.rid}; }],
              ['left', 'items', function () { return {rid: r.m.rid}; }],
              ['unknownRid', 'text', {rid: 9999}],
              ['subAsBar', 'set_as_window_menu', function () { return {rid: r.sub.rid}; }],
              ['iconOfItem', 'set_icon', function () { return {rid: r.a.rid, icon: null}; }]
            ];
            var i = 0, outcome = {};
            function next() {
              if (i === steps.length) { report({outcome: outcome}); return; }
              var step = steps[i++], args = typeof step[2] === 'function' ? step[2]() : step[2];
              host.invoke('host:menu.' + step[1], args).then(function (text) {
                r[step[0]] = JSON.parse(text);
                outcome[step[0]] = {ok: r[step[0]]};
              }, function (e) { outcome[step[0]] = {refused: e}; }).then(next);
            }
            next();
        """))
        shell = self.launch()
        outcome = self.step("outcome").get("outcome")
        self.assertIsNotNone(outcome, self.server.reports())

        def ok(step):
            self.assertIn("ok", outcome[step], step)
            return outcome[step]["ok"]

        refusals = {
            "bogus": "kind must be menu, submenu, item, check, icon or separator, not `bogus`",
            "textless": "a separator takes no text",
            "badKey": "accelerator Ctrl+Hyper: unknown key Hyper",
            "pastEnd": "position 9 is past the end",
            "itself": "a submenu can't contain itself",
            "menuAsItem": "a menu can't be an item; make a submenu",
            "itemChecked": "only a check item is checked",
            "unknownRid": "menu object 9999 not found",
            "subAsBar": "only a menu can be a menu bar",
            "iconOfItem": "only an icon item has an icon",
        }
        for step, text in refusals.items():
            self.assertEqual(outcome[step], {"refused": text}, step)
        self.assertEqual([item["id"] for item in ok("order")], ["b", "c", "a"])
        self.assertEqual({k: v for k, v in ok("getC").items() if k != "rid"},
                         {"id": "c", "kind": "item", "text": "C", "enabled": True, "accelerator": None})
        self.assertIsNone(ok("getNone"))
        self.assertEqual(ok("text"), "A2")
        self.assertEqual(ok("key"), "Ctrl+Q")
        self.assertIsNone(ok("noKey"))
        self.assertIs(ok("checked"), True)
        self.assertIs(ok("enabled"), False)
        self.assertEqual(ok("removeAt")["id"], "b")
        self.assertIs(ok("remove"), True)
        self.assertIs(ok("removeAgain"), False)
        self.assertEqual([item["id"] for item in ok("left")], ["c"])
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
