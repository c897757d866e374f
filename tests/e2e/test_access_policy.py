"""Which pages may call what: the shell's commands, the host's own commands and the plug-in's,
from each kind of calling page, in the real engine."""
import os
import unittest

from harness import BETA, OTHER_PORT_ORIGIN, PRODUCTION, E2ETestCase, netloc, page

DEVELOPMENT = "http://localhost:3000"
# The production host over plain http: a different origin from the production one.
HTTP_PRODUCTION_HOST = "http://" + netloc(PRODUCTION).rsplit(":", 1)[0] + ":47445"

VERSION_REPORT = '{"ok":true,"platform":"windows","versionCode":20016,"versionName":"0.2.16"}'

# Calls each probe in turn, reports each outcome under the page's tag, then goes to `next`.
PROBES = """
function probe(tag, next, withSetChannel) {
  var invoke = window.__hostInternals.invoke, q = window.quarnelWindows;
  var steps = [
    ['version', function () { return q.getVersionInfo(); }],
    ['app-version', function () { return invoke('host:app.version'); }],
    ['title', function () { return invoke('host:window.title'); }],
    ['title-by-label', function () { return invoke('host:window.title', {label: 'main'}); }],
    ['plugin', function () { return invoke('host:window-state.filename'); }],
    ['plugin-save', function () { return invoke('host:window-state.save_window_state'); }],
    ['unknown-host', function () { return invoke('host:app.no_such_command'); }],
    ['unknown-plain', function () { return invoke('get_version'); }],
  ];
  if (withSetChannel) steps.push(['set-channel', function () { return q.setChannel('production'); }]);
  var chain = Promise.resolve();
  steps.forEach(function (s) {
    chain = chain.then(function () {
      return s[1]().then(function (r) { report({tag: tag, step: s[0], resolved: r}); },
                         function (e) { report({tag: tag, step: s[0], rejected: String(e)}); });
    });
  });
  chain.then(function () {
    report({tag: tag, done: true});
    if (next) location.href = next;
  });
}
"""

REFUSED = "Command %s not allowed by ACL"


def refused(name):
    return {"rejected": REFUSED % name}


# What a page of each kind gets, step by step.
GRANTED_FAMILIES = {
    "app-version": {"resolved": '"0.2.16"'},
    "title": {"resolved": '"Quarnel"'},
    "title-by-label": {"resolved": '"Quarnel"'},
}
ALWAYS_REFUSED = {
    "plugin": refused("host:window-state.filename"),
    "plugin-save": refused("host:window-state.save_window_state"),
    "unknown-host": refused("host:app.no_such_command"),
}
PRODUCTION_ANSWERS = dict(GRANTED_FAMILIES, **ALWAYS_REFUSED, **{
    "version": {"resolved": VERSION_REPORT},
    "unknown-plain": {"rejected": "Command get_version not found"},
})
GRANTED_REMOTE_ANSWERS = dict(GRANTED_FAMILIES, **ALWAYS_REFUSED, **{
    "version": refused("get_version_info"),
    "unknown-plain": refused("get_version"),
    "set-channel": refused("set_channel"),
})
OTHER_ANSWERS = dict(ALWAYS_REFUSED, **{
    "version": refused("get_version_info"),
    "app-version": refused("host:app.version"),
    "title": refused("host:window.title"),
    "title-by-label": refused("host:window.title"),
    "unknown-plain": refused("get_version"),
    "set-channel": refused("set_channel"),
})


class AccessPolicyTest(E2ETestCase):
    plain_origins = (DEVELOPMENT, HTTP_PRODUCTION_HOST)

    def answers(self, tag):
        self.server.wait_for(lambda r: r.get("tag") == tag and r.get("done"), what="probes of " + tag)
        got = {}
        for r in self.server.reports():
            if r.get("tag") == tag and "step" in r:
                got[r["step"]] = {k: v for k, v in r.items() if k in ("resolved", "rejected")}
        return got

    def test_production_pages_and_the_pages_they_lead_to(self):
        self.server.put(PRODUCTION, "deals/index.html", page(PROBES + """
            probe('production', '%s/other.html', false);
        """ % OTHER_PORT_ORIGIN))
        self.server.put(PRODUCTION, "index.html", page(PROBES + """
            probe('production-root', '/deals/index.html?id=4#notes', false);
        """))
        self.server.put(OTHER_PORT_ORIGIN, "other.html", page(PROBES + """
            probe('other-port', '%s/plain.html', true);
        """ % HTTP_PRODUCTION_HOST))
        self.server.put(HTTP_PRODUCTION_HOST, "plain.html", page(PROBES + """
            probe('http-production-host', null, true);
        """))
        shell = self.launch()
        self.assertEqual(self.answers("production-root"), PRODUCTION_ANSWERS)
        self.assertEqual(self.answers("production"), PRODUCTION_ANSWERS)
        self.assertEqual(self.answers("other-port"), OTHER_ANSWERS)
        self.assertEqual(self.answers("http-production-host"), OTHER_ANSWERS)
        # The refused set_channel calls wrote nothing.
        self.assertFalse(os.path.exists(self.channel_file()))
        self.assertEqual(shell.close(), 0)

    def test_beta_pages_get_the_host_commands_but_not_the_shells(self):
        self.write_channel_file(b'{"channel":"beta"}')
        self.server.put(BETA, "index.html", page(PROBES + "probe('beta', null, true);"))
        shell = self.launch()
        self.assertEqual(self.answers("beta"), GRANTED_REMOTE_ANSWERS)
        with open(self.channel_file(), "rb") as f:
            self.assertEqual(f.read(), b'{"channel":"beta"}')
        self.assertEqual(shell.close(), 0)

    def test_the_development_address_gets_the_host_commands_but_not_the_shells(self):
        self.server.put(DEVELOPMENT, "index.html", page(PROBES + "probe('development', null, true);"))
        shell = self.launch({"QUARNEL_DEV_URL": DEVELOPMENT + "/"})
        self.assertEqual(self.answers("development"), GRANTED_REMOTE_ANSWERS)
        self.assertFalse(os.path.exists(self.channel_file()))
        self.assertEqual(shell.close(), 0)

    def test_the_development_address_is_any_other_page_unless_the_run_names_it(self):
        # The channel file starts every run on production, whose page sends the window to the
        # development address: what that page gets depends on the variable alone.
        self.server.put(PRODUCTION, "index.html", page("location.replace('%s/probe.html');" % DEVELOPMENT))
        self.server.put(DEVELOPMENT, "probe.html", page(PROBES + "probe('development', null, true);"))
        rows = [
            (None, OTHER_ANSWERS),
            (DEVELOPMENT + "/", GRANTED_REMOTE_ANSWERS),
            (DEVELOPMENT + "/src/main.tsx", GRANTED_REMOTE_ANSWERS),
            ("http://localhost:3001/", OTHER_ANSWERS),
            ("https://localhost:3000/", OTHER_ANSWERS),
            ("not a url", OTHER_ANSWERS),
        ]
        for dev_url, expected in rows:
            with self.subTest(dev_url=dev_url):
                self.server.clear_reports()
                self.write_channel_file(b'{"channel":"crm"}')
                shell = self.launch({"QUARNEL_DEV_URL": dev_url} if dev_url is not None else {})
                self.assertEqual(self.answers("development"), expected)
                with open(self.channel_file(), "rb") as f:
                    self.assertEqual(f.read(), b'{"channel":"crm"}')
                self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
