"""The keypad's Enter in tmux: tmux sends LF (0Ah) for it, and Ctrl+J is the same byte;
both are Enter, so that an operator who works from the keypad alone (8, 2, 3, 6, * and
+) can choose. A terminal that sends CR LF for one Enter gives one Enter, not two."""

from cutorder_case import CutOrderCase
from cutorder_files import (cut, five_line_bytes, numbered_entries, one_field_per_line_bytes, rearranged,
                            tag_of)
from cutorder_screen import bar_rows, kDeletePrompt, kMenuHelp, kSelectMessage, row_colours, text_of
from screen_cells import LIGHT_MAGENTA

# The side menu's entries by the row their bar stands on.
kContinueRow, kDeleteRow, kReturnRow = 6, 7, 8


class KeypadEnter(CutOrderCase):

    def entry_cuts(self, count: int):
        return [cut(f"p{n:02d}", e) for n, e in enumerate(numbered_entries(count), 1)]

    def open_menu_on(self, pane, menu_row: int):
        """With the list shown: the side menu for the bar's entry, its bar on `menu_row`."""
        pane.send("KP6")
        pane.wait_for(lambda s: s[24].startswith(kMenuHelp))
        for _ in range(menu_row - kContinueRow):
            pane.send("KP2")
        pane.wait_for(lambda cells: row_colours(cells[menu_row - 1], 67, 80) == {LIGHT_MAGENTA},
                      cells=True)

    def wait_prompt(self, pane):
        pane.wait_for(lambda cells: text_of(cells[24]).startswith(kDeletePrompt), cells=True)

    def wait_restart(self, pane):
        return pane.wait_for(lambda cells: bar_rows(cells) == [4]
                             and text_of(cells[24]).startswith(kSelectMessage), cells=True)

    def test_lf_chooses_in_the_list_and_in_the_menu(self):
        # (label, keys from the list with the bar on row 4, the bar's row then, the enter
        # key, the chosen position)
        cases = (
            ("keypad Enter on row 5", ["KP2"], 5, "KPEnter", 2),
            ("Ctrl+J on row 5", ["KP2"], 5, "C-j", 2),
            ("keypad Enter on the next page", ["KP3", "KP2", "KP2"], 6, "KPEnter", 23),
            ("keypad Enter after the bar wrapped", ["KP8"], 23, "KPEnter", 20),
        )
        cuts = self.entry_cuts(25)
        for label, keys, bar_row, enter, position in cases:
            with self.subTest(label):
                inst = self.make_cut_installation(cuts)
                pane = self.start_selection(inst)
                for key in keys:
                    pane.send(key)
                self.wait_bar(pane, bar_row)
                pane.send(enter)
                self.wait_standin(inst, "vintor.exe")
                moved, remaining = rearranged(cuts, position)
                self.assertEqual(tag_of(inst.read_cuts()[0]), f"p{position:02d}")
                self.assertEqual(inst.read_cuts_bytes(), one_field_per_line_bytes(moved + remaining))
                self.assertEqual(inst.standins_started(), ["vintor.exe"])

    def test_keypad_enter_on_continue(self):
        cuts = self.entry_cuts(8)
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        pane.send("KP2", "KP2")
        self.wait_bar(pane, 6)
        self.open_menu_on(pane, kContinueRow)
        pane.send("KPEnter")
        self.wait_standin(inst, "vintor.exe")
        self.assertEqual(tag_of(inst.read_cuts()[0]), "p03")

    def test_keypad_enter_at_the_deletion_prompt_is_enter(self):
        # The prompt opens with keypad Enter on Διαγραφή; KP+ deletes, and keypad Enter,
        # like Enter, does not: the program starts anew with the cuts file unchanged.
        for answer, deleted in (("KP+", True), ("KPEnter", False)):
            with self.subTest(answer):
                cuts = self.entry_cuts(3)
                inst = self.make_cut_installation(cuts)
                before = inst.read_cuts_bytes()
                pane = self.start_selection(inst)
                self.open_menu_on(pane, kDeleteRow)
                pane.send("KPEnter")
                self.wait_prompt(pane)
                pane.send(answer)
                self.wait_restart(pane)
                self.assertEqual(inst.read_cuts_bytes(), five_line_bytes(cuts[1:]) if deleted else before)
                self.assertEqual(inst.standins_started(), [])

    def test_cr_lf_sent_together_is_one_enter(self):
        # CR LF on Διαγραφή: the CR opens the prompt; were the LF a second Enter, it would
        # answer the prompt and start the program anew, and the "+" after it would only
        # beep on the new list.
        cuts = self.entry_cuts(3)
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        self.open_menu_on(pane, kDeleteRow)
        pane.send_bytes(b"\r\n")
        self.wait_prompt(pane)
        pane.send("+")
        self.wait_restart(pane)
        self.assertEqual(inst.read_cuts_bytes(), five_line_bytes(cuts[1:]))
