"""The page's commands through quarnelWindows: version report and channel switching."""
import os
import unittest

from harness import BETA, PRODUCTION, E2ETestCase, page

VERSION_REPORT = '{"ok":true,"platform":"windows","versionCode":20016,"versionName":"0.2.16"}'

# Runs the named steps one after another and reports each outcome.
SEQUENCE = """
function settle(name, promise) {
  return promise.then(function (r) { report({step: name, resolved: r}); },
                      function (e) { report({step: name, rejected: e}); });
}
"""


class CommandsTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.server.put(BETA, "index.html", page(SEQUENCE + """
            report({page: location.href});
            settle('beta-version', window.quarnelWindows.getVersionInfo());
        """))

    def outcome(self, step):
        return self.server.wait_for(lambda r: r.get("step") == step, what="step " + step)

    def test_version_report_and_unknown_names(self):
        self.server.put(PRODUCTION, "index.html", page(SEQUENCE + """
            var q = window.quarnelWindows, invoke = window.__hostInternals.invoke;
            settle('version', q.getVersionInfo())
              .then(function () { return settle('version-args', invoke('get_version_info', {x: 1})); })
              .then(function () { return settle('wrong-case', invoke('Set_Channel', {channel: 'beta'})); })
              .then(function () { return settle('prefix', invoke('get_version')); })
              .then(function () { return settle('bytes', invoke('set_channel', new Uint8Array([98, 101]))); })
              .then(function () { return settle('number', invoke('set_channel', {channel: 5})); })
              .then(function () { return settle('cancel', q.cancelUpdate()); });
        """))
        shell = self.launch()
        self.assertEqual(self.outcome("version").get("resolved"), VERSION_REPORT)
        self.assertEqual(self.outcome("version-args").get("resolved"), VERSION_REPORT)
        self.assertEqual(self.outcome("wrong-case").get("rejected"), "Command Set_Channel not found")
        self.assertEqual(self.outcome("prefix").get("rejected"), "Command get_version not found")
        self.assertEqual(self.outcome("bytes").get("rejected"),
                         "invalid args `channel` for command `set_channel`: command set_channel expected a value "
                         "for key channel but the IPC call used a bytes payload")
        self.assertEqual(self.outcome("number").get("rejected"),
                         "invalid args `channel` for command `set_channel`: invalid type: integer `5`, "
                         "expected a string")
        self.assertEqual(self.outcome("cancel").get("resolved"), '{"ok":true}')
        self.assertEqual(shell.close(), 0)

    def test_switching_to_beta_is_stored_shown_and_kept_after_a_restart(self):
        self.server.put(PRODUCTION, "index.html", page(SEQUENCE + """
            var q = window.quarnelWindows;
            if (!sessionStorage.getItem('switched')) {
              sessionStorage.setItem('switched', '1');
              settle('missing', q.setChannel())
                .then(function () { return settle('blank', q.setChannel(' beta')); })
                .then(function () { return settle('beta', q.setChannel('BETA')); });
            }
        """))
        self.assertFalse(os.path.exists(os.path.dirname(self.channel_file())))
        shell = self.launch()
        self.assertEqual(self.outcome("missing").get("rejected"),
                         "invalid args `channel` for command `set_channel`: command set_channel missing required "
                         "key channel")
        self.assertEqual(self.outcome("blank").get("resolved"), '{"error":"invalid-channel","ok":false}')
        self.assertEqual(self.outcome("beta").get("resolved"), '{"channel":"beta","ok":true}')
        with open(self.channel_file(), "rb") as f:
            self.assertEqual(f.read(), b'{"channel":"beta"}')
        shown = self.server.wait_for(lambda r: "page" in r)
        self.assertEqual(shown["page"], BETA + "/")
        # Pages of the beta origin may not call the shell's commands.
        self.assertEqual(self.outcome("beta-version").get("rejected"),
                         "Command get_version_info not allowed by ACL")
        self.assertEqual(shell.close(), 0)

        self.server.clear_reports()
        shell = self.launch()
        self.assertEqual(self.server.wait_for(lambda r: "page" in r)["page"], BETA + "/")
        self.assertEqual(shell.close(), 0)

    def test_invalid_words_leave_the_file_as_it_was(self):
        self.write_channel_file(b'{"channel":"crm"}')
        self.server.put(PRODUCTION, "index.html", page(SEQUENCE + """
            settle('staging', window.quarnelWindows.setChannel('staging'))
              .then(function () { return settle('empty', window.quarnelWindows.setChannel('')); });
        """))
        shell = self.launch()
        self.assertEqual(self.outcome("staging").get("resolved"), '{"error":"invalid-channel","ok":false}')
        self.assertEqual(self.outcome("empty").get("resolved"), '{"error":"invalid-channel","ok":false}')
        with open(self.channel_file(), "rb") as f:
            self.assertEqual(f.read(), b'{"channel":"crm"}')
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
