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


if __name__ == "__main__":
    unittest.main()
