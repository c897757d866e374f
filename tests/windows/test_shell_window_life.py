"""The real quarnel.exe under Wine: the window's life: its close, its saved state, a close
during a popup menu.

Run by CTest with the variables shell_case.py names.
"""
import json
import os
import time
import unittest

from shell_case import ShellTest, roaming_app_folder, wintool, write_window_state


class WindowLifeTest(ShellTest):
    def test_the_page_hears_of_the_close_before_the_window_goes(self):
        shell = self.started()
        reply = shell.page_call("host:event.listen",
                                {"event": "host:window-close-requested", "handler": 77})
        self.assertTrue(reply["ok"], reply)
        mark = shell.mark()
        self.assertEqual(wintool("close").returncode, 0)
        heard = shell.wait_for(lambda r: r.get("event") == "executed-script" and
                               "host:window-close-requested" in r.get("text", ""), after=mark)
        self.assertEqual(heard["document"], 1)
        self.assertEqual(shell.wait_exit(), 0)
        with open(os.path.join(roaming_app_folder(), ".window-state.json")) as f:
            self.assertIn("main", json.load(f))

    def test_window_state_is_restored_and_saved_at_session_end(self):
        folder = write_window_state(width=900, height=700, x=60, y=50)
        shell = self.started()
        # Shown only once placed: still hidden when the page started loading.
        self.assertIs(shell.reports("navigate")[0].get("parentVisible"), False)
        size = json.loads(shell.page_call("host:window.inner_size")["text"])
        self.assertEqual((size["width"], size["height"]), (900, 700))
        self.assertEqual(wintool("visible").stdout.strip(), "1")
        os.remove(os.path.join(folder, ".window-state.json"))
        self.assertEqual(wintool("endsession").returncode, 0)
        with open(os.path.join(folder, ".window-state.json")) as f:
            self.assertEqual(json.load(f)["main"]["width"], 900)
        self.assertEqual(shell.stop(), 0)

    def test_a_maximized_window_keeps_its_normal_size_both_ways(self):
        # A maximized window's place is where it was before (prev_x, prev_y).
        folder = write_window_state(width=820, height=700, x=0, y=0, prev_x=70, prev_y=40,
                                    maximized=True)
        shell = self.started()

        def ask(command):
            return json.loads(shell.page_call("host:window." + command)["text"])

        self.assertTrue(ask("is_maximized"))
        self.assertEqual(shell.page_call("host:window.toggle_maximize")["text"], "null")
        self.assertFalse(ask("is_maximized"))
        size, place = ask("inner_size"), ask("outer_position")
        self.assertEqual((size["width"], size["height"], place["x"], place["y"]),
                         (820, 700, 70, 40))
        shell.page_call("host:window.toggle_maximize")
        self.assertTrue(ask("is_maximized"))
        self.assertEqual(wintool("close").returncode, 0)
        self.assertEqual(shell.wait_exit(), 0)
        with open(os.path.join(folder, ".window-state.json")) as f:
            state = json.load(f)["main"]
        self.assertEqual((state["maximized"], state["width"], state["height"]), (True, 820, 700))

    def test_a_close_while_a_popup_menu_is_open_destroys_nothing_twice(self):
        shell = self.started(env=dict(os.environ, WINEDEBUG="warn+heap"))
        menu = json.loads(shell.page_call("host:menu.new", {
            "kind": "menu", "items": [{"kind": "item", "id": "a", "text": "A"}],
            "handler": 5})["text"])
        self.assertTrue(shell.page_call("host:menu.popup", {"rid": menu["rid"]})["ok"])
        time.sleep(1)  # the menu's own loop runs now
        shell.page_call("host:window.title")  # a task queued behind the menu
        self.assertEqual(wintool("close").returncode, 0)
        self.assertEqual(shell.wait_exit(), 0)
        self.assertNotIn("heap", shell.stderr_text().lower())


if __name__ == "__main__":
    unittest.main()
