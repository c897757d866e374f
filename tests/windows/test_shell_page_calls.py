"""The real quarnel.exe under Wine: the page's calls, whose document they come from and what
reaches which document.

Run by CTest with the variables shell_case.py names.
"""
import json
import os
import re
import time
import unittest

from shell_case import BETA, PRODUCTION, ShellTest, roaming_app_folder


class PageCallTest(ShellTest):
    def test_set_channel_writes_the_file_and_navigates(self):
        shell = self.started()
        mark = shell.mark()
        reply = shell.page_call("set_channel", {"channel": "BETA"})
        self.assertEqual(json.loads(reply["text"]), {"channel": "beta", "ok": True})
        with open(os.path.join(roaming_app_folder(), "channel.json")) as f:
            self.assertEqual(json.load(f), {"channel": "beta"})
        script = shell.wait_for(lambda r: r.get("event") == "executed-script" and
                                BETA in r.get("text", ""), after=mark)
        self.assertEqual(script["document"], 1)
        self.assertEqual(shell.stop(), 0)


    def test_only_the_current_documents_own_script_speaks_for_the_app(self):
        # WebView2 names only the sender's address. A call counts as the app's only with the
        # key the document script announced first in the current document. A call with any
        # other key (a replaced document's late one, one before the announcement, one after a
        # second announcement) has no document to answer and gets nothing; a call without a
        # key (a document where the script never ran) is any other page's.
        shell = self.started()
        body = json.dumps({"cmd": "get_version_info", "args": {}})
        old = shell.page_text("1 " + body).split(" ", 1)[0]
        mark = shell.mark()
        shell.call("navigate", uri=PRODUCTION + "/next", userInitiated=False)
        shell.wait_for("document", after=mark, uri=PRODUCTION + "/next")
        window_key = re.search(r"'document-key ' \+ '([0-9a-f]+) '",
                               shell.reports("added-script")[0]["text"]).group(1)
        forged = "f" * 32

        before = len(shell.reports("posted-message"))
        shell.call("page-message", text=f"5101 {body}")
        reply = shell.wait_for(lambda r: r.get("event") == "posted-message" and
                               json.loads(r["text"]).get("id") == 5101, after=mark)
        self.assertEqual(json.loads(reply["text"])["ok"], False, reply)
        shell.call("page-message", text=f"{old} 5102 {body}")  # a late call of the last document
        shell.call("page-message", text=f"{forged} 5103 {body}")  # before the announcement
        # The announcement comes; a second one changes nothing.
        first = shell.page_call("get_version_info")
        shell.call("page-message", text=f"document-key {window_key} {forged}")
        shell.call("page-message", text=f"{forged} 5104 {body}")
        second = shell.page_call("get_version_info")
        self.assertEqual((first["ok"], second["ok"]), (True, True))
        # Nothing else was posted: no reply to the keyed calls, not even a rejection.
        self.assertEqual(sorted(json.loads(r["text"])["id"]
                                for r in shell.reports("posted-message")[before:]),
                         sorted([5101, first["id"], second["id"]]))
        self.assertEqual(shell.stop(), 0)

    def test_a_superseded_navigations_end_lets_nothing_through_to_the_next_document(self):
        # Whether WebView2 ends the superseded navigation before the next one starts or after,
        # a reply held for the coming document stays held until it comes, and goes with the
        # document it was meant for.
        body = json.dumps({"cmd": "get_version_info", "args": {}})
        for order in ("early", "late"):
            with self.subTest(order=order):
                shell = self.started(superseded_completion=order)
                mark = shell.mark()
                first = shell.call("navigate", uri=PRODUCTION + "/first", userInitiated=False,
                                   hold=True)
                text = shell.page_text("6101 " + body)
                second = shell.call("navigate", uri=PRODUCTION + "/second",
                                    userInitiated=False, hold=True)
                ended = shell.wait_for("navigation-completed", after=mark,
                                       navigationId=first["navigationId"])
                self.assertEqual(ended["webErrorStatus"], "operation-canceled")
                shell.call("page-message", text=text)
                time.sleep(0.5)
                self.assertTrue(shell.call("release-navigation",
                                           navigationId=second["navigationId"])["released"])
                shell.wait_for("document", after=mark, uri=PRODUCTION + "/second")
                shell.page_call("host:window.title")
                for report in shell.reports()[mark:]:
                    if report.get("event") == "posted-message":
                        self.assertNotIn('"id":6101', report.get("text", ""), report)
                self.assertEqual(shell.stop(), 0)
                shell.close()

    def test_what_was_meant_for_a_page_that_navigated_away_never_reaches_the_next(self):
        shell = self.started()
        mark = shell.mark()
        # The page starts leaving; before the next document commits, one of its calls is
        # answered and a script is handed over for it (set_channel's navigation).
        held = shell.call("navigate", uri=PRODUCTION + "/next", userInitiated=False, hold=True)
        self.assertTrue(held.get("held"), held)
        call_id = 4242
        body = json.dumps({"cmd": "set_channel", "args": {"channel": "production"}})
        shell.call("page-message", text=shell.page_text(f"{call_id} {body}"))
        self.assertTrue(shell.call("release-navigation").get("released"))
        shell.wait_for("document", after=mark, uri=PRODUCTION + "/next")
        shell.page_call("host:window.title")  # everything before it has been handled
        for report in shell.reports()[mark:]:
            if report.get("event") in ("posted-message", "executed-script"):
                text = report.get("text", "")
                self.assertFalse(str(call_id) in text or "window.location" in text, report)
        self.assertEqual(shell.stop(), 0)

    def test_a_navigation_that_never_commits_keeps_its_page_answered(self):
        shell = self.started()
        held = shell.call("navigate", uri=PRODUCTION + "/file.pdf", userInitiated=False,
                          hold=True)
        self.assertTrue(held.get("held"), held)
        call_id = 4343
        shell.call("page-message", text=shell.page_text(
            f"{call_id} " + json.dumps({"cmd": "get_version_info", "args": {}})))
        mark = shell.mark()
        # The address turned out to be a download: the document stays, and gets its answer.
        self.assertTrue(shell.call("release-navigation", asDownload=True).get("released"))
        reply = shell.wait_for(lambda r: r.get("event") == "posted-message" and
                               f'"id":{call_id}' in r.get("text", ""), after=0)
        self.assertEqual(reply["document"], 1)
        self.assertGreaterEqual(shell.reports().index(reply), mark)
        self.assertEqual(shell.stop(), 0)


if __name__ == "__main__":
    unittest.main()
