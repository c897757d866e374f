"""The real quarnel.exe under Wine: recovery: a dead page, a page that stops answering, a dead
browser process, and the built-in page in place of the engine's error page.

Run by CTest with the variables shell_case.py names.
"""
import html
import os
import time
import unittest

from shell_case import PRODUCTION, ShellTest, wintool, wintool_until


class RecoveryTest(ShellTest):
    """A dead page, a page that stops answering, a dead browser process; the built-in page in place
    of the engine's error page, and the way back to the app."""

    def launch_failing(self, address, status):
        return self.launch(dev_url=address, addresses=[{"uri": address, "fail": status}],
                           env=dict(os.environ, QUARNEL_TEST_RETRY_MS="400,1500"))

    def test_a_dead_page_is_loaded_again_once_then_the_person_is_told(self):
        shell = self.started()
        mark = shell.mark()
        shell.call("process-failed", kind="render-process-exited")
        reload = shell.wait_for("navigate", after=mark)
        self.assertEqual(reload["uri"], PRODUCTION + "/")
        shell.wait_for("document", after=mark)
        # Dead again within a minute: the built-in page says so and waits for a person's Retry.
        mark = shell.mark()
        shell.call("process-failed", kind="render-process-exited")
        page = shell.wait_for("navigate-to-string", after=mark)["html"]
        self.assertIn('data-reason="page-crashed"', page)
        self.assertIn(f'href="{PRODUCTION}/"', page)
        self.assertEqual(wintool("title").stdout.strip(), "Quarnel (offline)")
        time.sleep(2)
        self.assertEqual(shell.reports("navigate")[-1], reload)  # no try by itself
        self.assertEqual(shell.stop(), 0)

    def test_a_page_that_stops_answering_gets_a_bar_offering_reload_or_wait(self):
        shell = self.started()
        self.assertEqual(wintool("bar").returncode, 3)  # none yet

        def choose(button):
            shell.call("process-failed", kind="render-process-unresponsive")
            wintool_until(lambda r: r.returncode == 0, "bar")
            shown = wintool("bar", str(button))
            self.assertIn("Quarnel isn't responding", shown.stdout)
            self.assertEqual(wintool_until(lambda r: r.returncode != 0, "bar").returncode, 3)

        # Wait: WebView2 goes on reporting the hung page every few seconds; the bar stays
        # away until the page answers again, and comes back if it hangs after that.
        choose(2)
        for _ in range(2):
            shell.call("process-failed", kind="render-process-unresponsive")
        time.sleep(1)
        self.assertEqual(wintool("bar").returncode, 3)
        shell.call("page-answers")
        mark = shell.mark()
        choose(1)  # Reload
        shell.wait_for("reload", after=mark)
        self.assertEqual(len(shell.reports("reload")), 1)
        self.assertEqual(shell.stop(), 0)

    def test_a_dead_browser_process_ends_the_shell(self):
        shell = self.started()
        shell.call("process-failed", kind="browser-process-exited")
        self.assertEqual(shell.wait_exit(), 0)

    def test_a_connection_that_isnt_secure_has_no_way_past(self):
        shell = self.launch_failing(PRODUCTION + "/", "certificate-is-invalid")
        page = html.unescape(shell.wait_for("navigate-to-string")["html"])
        self.assertIn('data-reason="not-secure"', page)
        self.assertIn("The connection isn't secure", page)
        # Retry goes to the same address; nothing offers to go on regardless.
        self.assertEqual(page.count("href="), 1, page)
        self.assertNotIn("proceed", page.lower())
        self.assertEqual(shell.stop(), 0)

    def test_errors_the_server_answers_and_cancelled_loads_keep_the_engines_way(self):
        shell = self.launch_failing(PRODUCTION + "/", "operation-canceled")
        shell.wait_for("navigation-completed")
        time.sleep(1)
        self.assertEqual(shell.reports("navigate-to-string"), [])
        self.assertEqual(shell.stop(), 0)


if __name__ == "__main__":
    unittest.main()
