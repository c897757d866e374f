"""Start-up: start address, window, page bridge, exit codes."""
import os
import unittest

from harness import BETA, OTHER_PORT_ORIGIN, PRODUCTION, E2ETestCase, page

SHOW_PAGE = page("report({page: location.href, bridge: typeof window.quarnelWindows});")
DEV_URL = PRODUCTION + "/dev/"

# Channel file content → the page the window opens on (without / with the dev server variable).
START_MATRIX = [
    (None, PRODUCTION + "/", DEV_URL),
    (b'{"channel":"BETA"}', BETA + "/", BETA + "/"),
    (b'{"channel":"Prod"}', PRODUCTION + "/", PRODUCTION + "/"),
    (b'{"channel":" beta"}', PRODUCTION + "/", DEV_URL),
    (b'\xef\xbb\xbf{"channel":"beta"}', PRODUCTION + "/", DEV_URL),
    (b'["beta"]', PRODUCTION + "/", DEV_URL),
    (b'{"channel":null}', PRODUCTION + "/", DEV_URL),
    (b'{"channel":"beta","channel":"prod"}', PRODUCTION + "/", PRODUCTION + "/"),
    (b'{"channel":"\\u0062eta"}', BETA + "/", BETA + "/"),
    (b'{"channel":"beta"} x', PRODUCTION + "/", DEV_URL),
    (b'{"channel":"beta"}\n', BETA + "/", BETA + "/"),
]


class StartupTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        for origin in (PRODUCTION, BETA):
            self.server.put(origin, "index.html", SHOW_PAGE)
        self.server.put(PRODUCTION, "dev/index.html", SHOW_PAGE)

    def open_and_close(self, env):
        self.server.clear_reports()
        shell = self.launch(env)
        shown = self.server.wait_for(lambda r: "page" in r, what="page report")
        self.assertEqual(shell.close(), 0)
        return shown

    def test_start_address_follows_channel_file_then_dev_variable_then_production(self):
        for content, without_dev, with_dev in START_MATRIX:
            for env, expected in (({}, without_dev), ({"QUARNEL_DEV_URL": DEV_URL}, with_dev)):
                with self.subTest(file=content, env=env):
                    if content is None:
                        if os.path.exists(self.channel_file()):
                            os.remove(self.channel_file())
                    else:
                        self.write_channel_file(content)
                    shown = self.open_and_close(env)
                    self.assertEqual(shown["page"], expected)
                    self.assertEqual(shown["bridge"], "object")

    def test_dev_variable_that_is_not_a_url_ends_start_up_with_101(self):
        shell = self.launch({"QUARNEL_DEV_URL": "not a url"})
        self.assertEqual(shell.wait(), 101)
        self.assertTrue(shell.stderr.startswith("invalid startup URL: "), shell.stderr)
        self.assertEqual(self.server.reports(), [])

    def test_failing_description_exits_101_before_any_window(self):
        shell = self.launch(binary=os.environ["QUARNEL_E2E_FAILING_DESCRIPTION"])
        self.assertEqual(shell.wait(), 101)
        self.assertIn("application description", shell.stderr)
        self.assertEqual(shell.windows(), [])

    def test_window_is_1280_by_800_and_cannot_shrink_below_390_by_640(self):
        self.server.put(PRODUCTION, "index.html", page("""
            report({size: [innerWidth, innerHeight], title: document.title});
            addEventListener('resize', function () { report({resized: [innerWidth, innerHeight]}); });
        """))
        shell = self.launch()
        shown = self.server.wait_for(lambda r: "size" in r)
        self.assertEqual(shown["size"], [1280, 800])
        shell.wmctrl("-r", "Quarnel", "-e", "0,-1,-1,200,200")
        smallest = self.server.wait_for(lambda r: "resized" in r)
        self.assertEqual(smallest["resized"], [390, 640])
        self.assertIn("Quarnel", "\n".join(shell.windows()))
        self.assertEqual(shell.close(), 0)


class BridgeScriptTest(E2ETestCase):
    def test_bridge_exists_before_first_script_after_navigation_and_reload(self):
        step = """
            var n = Number(sessionStorage.getItem('step') || 0);
            sessionStorage.setItem('step', n + 1);
            report({step: n, at: location.pathname, bridge: typeof window.quarnelWindows,
                    methods: window.quarnelWindows ? Object.keys(window.quarnelWindows) : null});
        """
        self.server.put(PRODUCTION, "index.html", page(step + """
            if (n === 0) { location.href = '/second.html'; }
        """))
        self.server.put(PRODUCTION, "second.html", page(step + """
            if (n === 1) { location.reload(); }
        """))
        shell = self.launch()
        for n, path in ((0, "/"), (1, "/second.html"), (2, "/second.html")):
            seen = self.server.wait_for(lambda r: r.get("step") == n)
            self.assertEqual(seen["at"], path)
            self.assertEqual(seen["bridge"], "object")
            self.assertEqual(seen["methods"], ["getVersionInfo", "installUpdate", "cancelUpdate", "setChannel"])
        self.assertEqual(shell.close(), 0)

    def test_cross_origin_iframe_gets_no_bridge_and_cannot_call(self):
        self.server.put(PRODUCTION, "index.html", page(
            "", "<iframe src='" + OTHER_PORT_ORIGIN + "/frame.html'></iframe>"))
        self.server.put(OTHER_PORT_ORIGIN, "frame.html", page("""
            var reach = 'none';
            try { reach = typeof parent.__hostInternals; } catch (e) { reach = 'blocked'; }
            report({frame: location.origin, bridge: typeof window.quarnelWindows,
                    internals: typeof window.__hostInternals, parent: reach});
        """))
        shell = self.launch()
        seen = self.server.wait_for(lambda r: "frame" in r)
        self.assertEqual(seen["bridge"], "undefined")
        self.assertEqual(seen["internals"], "undefined")
        self.assertEqual(seen["parent"], "blocked")
        self.assertEqual(shell.close(), 0)

    def test_install_update_sends_empty_digest_for_falsy_values(self):
        # "x" isn't an installer address, so a decoded call answers invalid-url; a digest
        # that isn't a string would be rejected by the decoder instead.
        self.server.put(PRODUCTION, "index.html", page("""
            var q = window.quarnelWindows, cases = [
              ['missing', q.installUpdate('x')], ['null', q.installUpdate('x', null)],
              ['zero', q.installUpdate('x', 0)], ['false', q.installUpdate('x', false)],
              ['NaN', q.installUpdate('x', NaN)], ['five', q.installUpdate('x', 5)],
              ['none', q.installUpdate()]];
            cases.forEach(function (c) {
              c[1].then(function (r) { report({digest: c[0], resolved: r}); },
                        function (e) { report({digest: c[0], rejected: e}); });
            });
        """))
        shell = self.launch()
        invalid = '{"error":"invalid-url","ok":false}'
        for name in ("missing", "null", "zero", "false", "NaN"):
            self.assertEqual(self.server.wait_for(lambda r: r.get("digest") == name).get("resolved"), invalid)
        self.assertEqual(self.server.wait_for(lambda r: r.get("digest") == "five").get("rejected"),
                         "invalid args `expectedSha256` for command `install_update`: invalid type: integer `5`, "
                         "expected a string")
        self.assertEqual(self.server.wait_for(lambda r: r.get("digest") == "none").get("rejected"),
                         "invalid args `exeUrl` for command `install_update`: command install_update missing "
                         "required key exeUrl")
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
