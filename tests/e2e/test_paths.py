"""host:path.* from a production page: the app's data folder and the path rules of Linux."""
import json
import os
import unittest

from harness import PRODUCTION, E2ETestCase, page

SEQUENCE = """
var invoke = window.__hostInternals.invoke;
function settle(name, promise) {
  return promise.then(function (r) { report({step: name, resolved: r}); },
                      function (e) { report({step: name, rejected: e}); });
}
"""


class PathsTest(E2ETestCase):
    def outcome(self, step):
        return self.server.wait_for(lambda r: r.get("step") == step, what="step " + step)

    def test_app_data_folder_and_path_rules(self):
        self.server.put(PRODUCTION, "index.html", page(SEQUENCE + """
            settle('app-data', invoke('host:path.resolve_directory', {directory: 'appData'}))
              .then(function () {
                return settle('app-log', invoke('host:path.resolve_directory',
                                                {directory: 'appLog', path: 'today.log'}));
              })
              .then(function () {
                return settle('climb', invoke('host:path.resolve_directory',
                                              {directory: 'appData', path: '../other'}));
              })
              .then(function () {
                return settle('join', invoke('host:path.join', {paths: ['/srv', 'a/../b', 'c.txt']}));
              })
              .then(function () { return settle('join-number', invoke('host:path.join', {paths: [1]})); })
              .then(function () {
                return settle('absolute', invoke('host:path.is_absolute', {path: 'C:\\\\x'}));
              });
        """))
        shell = self.launch({"XDG_STATE_HOME": os.path.join(self.home, "state")})
        data = os.path.join(self.home, "data", "app.quarnel")
        self.assertEqual(json.loads(self.outcome("app-data")["resolved"]), data)
        self.assertEqual(json.loads(self.outcome("app-log")["resolved"]),
                         os.path.join(self.home, "state", "app.quarnel", "logs", "today.log"))
        self.assertEqual(self.outcome("climb").get("rejected"), "the path must stay inside the folder")
        self.assertEqual(json.loads(self.outcome("join")["resolved"]), "/srv/b/c.txt")
        self.assertEqual(self.outcome("join-number").get("rejected"),
                         "paths must be a list of strings")
        self.assertEqual(self.outcome("absolute").get("resolved"), "false")
        # Naming a folder creates nothing (the app data folder holds the web engine's data).
        self.assertFalse(os.path.exists(os.path.join(self.home, "state")))
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
