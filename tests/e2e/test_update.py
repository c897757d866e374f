"""Self-update from the page: progress, verification, launch, cancel and error texts."""
import hashlib
import os
import subprocess
import time
import unittest

from harness import PRODUCTION, E2ETestCase, page

CALLBACKS = """
var progress = [];
window.__quarnelDownloadProgress = function (p) {
  progress.push(p);
  if (p === 100) { report({progress: progress.slice()}); }
};
window.__quarnelUpdateError = function (m) { report({error: m, progressBefore: progress.slice()}); };
function settle(name, promise) {
  return promise.then(function (r) { report({step: name, resolved: r}); },
                      function (e) { report({step: name, rejected: e}); });
}
"""

INSTALLER = """#!/bin/sh
printf '%s\\n' "$@" > "$QUARNEL_E2E_INSTALLER_LOG"
"""


EXIT_MARKER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
__attribute__((destructor)) static void record_exit(void) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char* marker = getenv("QUARNEL_E2E_EXIT_MARKER");
    if (n <= 0 || !marker) return;
    exe[n] = 0;
    const char* name = strrchr(exe, '/');
    if (strcmp(name ? name + 1 : exe, "quarnel") != 0) return;
    FILE* f = fopen(marker, "w");
    if (f) { fputs("exit handlers ran\n", f); fclose(f); }
}
"""


class UpdateTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        # A real installer script padded to a few hundred kilobytes so the download takes several reads.
        body = (INSTALLER + "#" + "x" * 400_000 + "\n").encode()
        self.server.put(PRODUCTION, "setup.exe", body, mode="wb")
        self.digest = hashlib.sha256(body).hexdigest()
        self.log = os.path.join(self.home, "installer-args.txt")
        # The session's private runtime folder, where the installer goes.
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.installer = os.path.join(self.runtime, "quarnel-updates", "quarnel-update.exe")

    def launch(self, extra_env=None, binary=None):
        env = {"XDG_RUNTIME_DIR": self.runtime}
        env.update(extra_env or {})
        return super().launch(env, binary) if binary else super().launch(env)

    def run_page(self, script):
        self.server.put(PRODUCTION, "index.html", page(CALLBACKS + script))
        return self.launch({"QUARNEL_E2E_INSTALLER_LOG": self.log})

    def test_download_reports_rising_progress_and_starts_the_installer_silently(self):
        shell = self.run_page("settle('install', window.quarnelWindows.installUpdate('%s/setup.exe', '%s'));"
                              % (PRODUCTION, self.digest.upper()))
        self.assertEqual(self.server.wait_for(lambda r: r.get("step") == "install")["resolved"],
                         '{"ok":true,"status":"started"}')
        progress = self.server.wait_for(lambda r: "progress" in r)["progress"]
        self.assertEqual(progress[-1], 100)
        self.assertEqual(progress, sorted(set(progress)))
        self.assertGreater(len(progress), 2)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.log) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(self.log) as f:
            self.assertEqual(f.read(), "/S\n")
        # Started from a folder only this user can reach, never a shared temporary one.
        self.assertTrue(os.path.isfile(self.installer))
        self.assertEqual(os.stat(os.path.dirname(self.installer)).st_mode & 0o777, 0o700)
        self.assertFalse(os.path.exists(os.path.join(self.home, "tmp", "quarnel-updates")))
        self.assertEqual(shell.close(), 0)  # the shell keeps running after the launch

    def test_wrong_digest_reaches_the_error_callback_and_the_file_is_deleted(self):
        shell = self.run_page("""
            var q = window.quarnelWindows;
            settle('bad', q.installUpdate('%s/setup.exe', 'ab'));
        """ % PRODUCTION)
        failed = self.server.wait_for(lambda r: "error" in r)
        self.assertEqual(failed["error"], "checksum mismatch")
        self.assertEqual(failed["progressBefore"][-1], 100)
        self.assertFalse(os.path.exists(self.installer))
        self.assertEqual(shell.close(), 0)

    def test_missing_installer_reports_the_status(self):
        shell = self.run_page("window.quarnelWindows.installUpdate('%s/nothing.exe', 'ab');" % PRODUCTION)
        failed = self.server.wait_for(lambda r: "error" in r)
        self.assertEqual(failed["error"], PRODUCTION + "/nothing.exe: status code 404")
        self.assertEqual(failed["progressBefore"], [])
        self.assertEqual(shell.close(), 0)

    def test_closing_the_window_during_a_download_stops_it_and_runs_the_exit_handlers(self):
        # A library whose destructor, run by exit() and not by _Exit(), records the shell's
        # exit; the shell must end its update worker and return from run().
        marker = os.path.join(self.home, "exit-handlers-ran")
        source = os.path.join(self.home, "exit_marker.c")
        library = os.path.join(self.home, "exit_marker.so")
        with open(source, "w") as f:
            f.write(EXIT_MARKER)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source], check=True)
        shell = self.launch({"LD_PRELOAD": library, "QUARNEL_E2E_EXIT_MARKER": marker})
        self.server.put(PRODUCTION, "index.html", page(CALLBACKS + (
            "window.quarnelWindows.installUpdate('%s/slow/setup.exe', 'ab');" % PRODUCTION)))
        partial = self.installer
        deadline = time.monotonic() + 30
        while not (os.path.exists(partial) and os.path.getsize(partial) > 0) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreater(os.path.getsize(partial), 0)
        self.assertEqual(shell.close(), 0)
        with open(marker) as f:
            self.assertEqual(f.read(), "exit handlers ran\n")
        # The cancelled download leaves no installer behind.
        self.assertFalse(os.path.exists(partial))

    def test_closing_the_window_during_a_download_exits_with_0(self):
        shell = self.run_page("window.quarnelWindows.installUpdate('%s/slow/setup.exe', 'ab');" % PRODUCTION)
        deadline = time.monotonic() + 30
        partial = self.installer
        while not (os.path.exists(partial) and os.path.getsize(partial) > 0) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreater(os.path.getsize(partial), 0)
        self.assertEqual(shell.close(), 0)

    def test_cancel_and_refused_addresses_answer_at_once(self):
        shell = self.run_page("""
            var q = window.quarnelWindows;
            settle('cancel', q.cancelUpdate())
              .then(function () { return settle('http', q.installUpdate('http://127.0.0.2:47443/setup.exe', 'x')); })
              .then(function () { return settle('upper', q.installUpdate('%s/Setup.EXE', 'x')); });
        """ % PRODUCTION)
        self.assertEqual(self.server.wait_for(lambda r: r.get("step") == "cancel")["resolved"], '{"ok":true}')
        for step in ("http", "upper"):
            self.assertEqual(self.server.wait_for(lambda r: r.get("step") == step)["resolved"],
                             '{"error":"invalid-url","ok":false}')
        self.assertEqual(shell.close(), 0)

    def test_error_text_with_quote_backslash_and_line_breaks_arrives_unchanged(self):
        message = "it's C:\\\\Temp\\\\x\\nsecond line\\r\\u2028\\u2029 \\\"quoted\\\" caf\\u00e9"
        self.server.put(PRODUCTION, "notify.html", page(CALLBACKS + """
            var expected = "%s";
            window.__quarnelUpdateError = function (m) {
              report({same: m === expected, got: m, progress: progress.slice()});
            };
            window.__hostInternals.invoke('e2e_notify', {message: expected});
        """ % message))
        shell = self.launch(binary=os.environ["QUARNEL_E2E_NOTIFY_DRIVER"])
        seen = self.server.wait_for(lambda r: "same" in r)
        self.assertTrue(seen["same"], seen["got"])
        self.assertEqual(seen["progress"], list(range(0, 100, 7)) + [100])
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
