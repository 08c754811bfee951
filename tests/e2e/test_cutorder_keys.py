"""The selection screen's keys in a real terminal: the pages and their wrap, the bar and
its colours, the keypad digits, the keys that beep, leaving the list, and the side menu
with each of its ways out."""

import os

from cutorder_case import CutOrderCase, open_deletion_prompt
from cutorder_files import cut, numbered_entries, one_field_per_line_bytes, rearranged, tag_of
from cutorder_screen import (bar_rows, kDeletePrompt, kMenuEntries, kMenuHelp, kMenuLabel,
                             kSelectMessage, padded, row_colours, row_text, side_panel, table,
                             table_rows, text_of)
from panes import BellCounter
from record_files import entry_of
from screen_cells import DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_MAGENTA, LIGHT_RED, YELLOW


def entry_cuts(count: int):
    """One cut per entry, entries P01, P02, ... in this order."""
    return [cut(f"p{n:02d}", e) for n, e in enumerate(numbered_entries(count), 1)]


def page(cuts, first: int, last: int):
    """The 20 table rows while entries first..last (counted from 1) are shown."""
    return table_rows([entry_of(c) for c in cuts[first - 1:last]])


def check_keys_beep_and_change_nothing(case, entry_count, keys):
    """Each of `keys`, pressed with the bar on row 5 of a list of `entry_count` entries,
    beeps once and changes no cell; Enter then still chooses position 2."""
    inst = case.make_cut_installation(entry_cuts(entry_count))
    pane = case.start_selection(inst)
    pane.send("Down")
    case.wait_bar(pane, 5)
    bells = BellCounter(pane, os.path.join(inst.base, "pane-output"))
    before = pane.cells()
    for n, key in enumerate(keys, 1):
        with case.subTest(key=key):
            pane.send(key)
            case.assertEqual(bells.wait_for(n), n, f"{key} must beep once")
            case.assertEqual(pane.cells(), before, pane.dump())
    case.assertEqual(inst.standins_started(), [])
    # The bar still stood on row 5: Enter chooses position 2.
    pane.send("Enter")
    case.wait_standin(inst, "vintor.exe")
    case.assertEqual(tag_of(inst.read_cuts()[0]), "p02")


class Pages(CutOrderCase):
    """Pages of 20; page down turns to the next page on a cleared table, and from the
    last page back to the first with the page number back to 0."""

    def choose_and_check(self, pane, inst, cuts, position):
        pane.send("Enter")
        self.wait_standin(inst, "vintor.exe")
        moved, remaining = rearranged(cuts, position)
        self.assertEqual(tag_of(inst.read_cuts()[0]), f"p{position:02d}")
        self.assertEqual(inst.read_cuts_bytes(), one_field_per_line_bytes(moved + remaining))

    def test_45_entries_third_page_row_6_is_position_43(self):
        cuts = entry_cuts(45)
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        self.assertEqual(table(pane.screen()), page(cuts, 1, 20), pane.dump())
        pane.send("NPage")
        pane.wait_for(lambda s: table(s) == page(cuts, 21, 40))
        self.wait_bar(pane, 4)
        pane.send("NPage")
        # Entries 41 to 45 on rows 4 to 8; rows 9 to 23 cleared.
        pane.wait_for(lambda s: table(s) == page(cuts, 41, 45))
        self.wait_bar(pane, 4)
        pane.send("Down")
        self.wait_bar(pane, 5)
        pane.send("Down")
        self.wait_bar(pane, 6)
        self.choose_and_check(pane, inst, cuts, 43)

    def test_45_entries_page_down_on_the_last_page_starts_again(self):
        cuts = entry_cuts(45)
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        pane.send("NPage")
        pane.wait_for(lambda s: table(s) == page(cuts, 21, 40))
        pane.send("NPage")
        pane.wait_for(lambda s: table(s) == page(cuts, 41, 45))
        pane.send("Down", "Down", "Down")
        self.wait_bar(pane, 7)
        pane.send("NPage")
        pane.wait_for(lambda s: table(s) == page(cuts, 1, 20))
        self.wait_bar(pane, 4)
        pane.send("Down")
        self.wait_bar(pane, 5)
        # Page 0 again: row 5 is position 2, not 2 + 3 * 20.
        self.choose_and_check(pane, inst, cuts, 2)

    def test_25_entries_second_page_on_a_cleared_table(self):
        cuts = entry_cuts(25)
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        pane.send("Down", "Down")
        self.wait_bar(pane, 6)
        pane.send("NPage")
        pane.wait_for(lambda s: table(s) == page(cuts, 21, 25))
        self.wait_bar(pane, 4)
        pane.send("Up")
        self.wait_bar(pane, 8)
        self.choose_and_check(pane, inst, cuts, 25)

    def test_exactly_20_entries_page_down_shows_the_first_page_again(self):
        cuts = entry_cuts(20)
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        pane.send("Up")
        self.wait_bar(pane, 23)
        pane.send("NPage")
        self.wait_bar(pane, 4)
        self.assertEqual(table(pane.screen()), page(cuts, 1, 20), pane.dump())
        pane.send("Down", "Down")
        self.wait_bar(pane, 6)
        self.choose_and_check(pane, inst, cuts, 3)

    def test_one_entry(self):
        # Two cuts of one entry, in a grouping the program never writes: position 1
        # must leave the file byte for byte.
        a = ("P-1", "ΜΟΝΟ", "RAL", "ΛΕΥΚΟ")
        cuts = [cut("a1", a), cut("a2", a, mark="1")]
        inst = self.make_cut_installation(cuts, layout="line")
        before = inst.read_cuts_bytes()
        pane = self.start_selection(inst)
        bells = BellCounter(pane, os.path.join(inst.base, "pane-output"))
        want = table_rows([a], [True])
        for n, key in enumerate(("Up", "Down", "8", "2", "NPage", "3"), 1):
            with self.subTest(key=key):
                pane.send(key)
                # A key that beeps comes after it: once its bell is out, the key before
                # it has been handled and the screen it left has been drawn.
                pane.send("a")
                self.assertEqual(bells.wait_for(n), n, pane.dump())
                cells = pane.cells()
                self.assertEqual(bar_rows(cells), [4], pane.dump())
                self.assertEqual(table(pane.screen()), want, pane.dump())
        pane.send("Enter")
        self.wait_standin(inst, "vintor.exe")
        self.assertEqual(inst.read_cuts_bytes(), before)
        self.assertIsNone(self.read_tmp(inst, "anadiat1.tmp"), "no rearrangement for position 1")


class Bar(CutOrderCase):
    """The bar shows its row's 65 columns in light magenta, column lines included; a row
    it leaves is light green again; it wraps at both ends."""

    def test_colours(self):
        cuts = entry_cuts(3)
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        cells = pane.cells()
        for column in (16, 44, 51):
            self.assertEqual(cells[3][column - 1].fg_vga, LIGHT_MAGENTA, f"column line {column}")
        self.assertEqual(row_colours(cells[3]), {LIGHT_MAGENTA}, pane.dump())
        self.assertEqual(cells[3][65].fg_vga, LIGHT_BLUE, "the vertical line is no part of the bar")
        self.assertEqual(row_colours(cells[4]), {LIGHT_GREEN})
        self.assertEqual(row_colours(cells[5]), {LIGHT_GREEN})
        pane.send("Down")
        cells = self.wait_bar(pane, 5)
        self.assertEqual(row_colours(cells[3]), {LIGHT_GREEN}, "the restored row")
        self.assertEqual(row_colours(cells[4]), {LIGHT_MAGENTA})
        self.assertEqual(table(pane.screen()), page(cuts, 1, 3), "the bar changes no character")

    def test_wrap_at_both_ends(self):
        cuts = entry_cuts(3)
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        for key, row in (("Up", 6), ("Down", 4), ("Down", 5), ("Down", 6), ("Down", 4), ("Up", 6)):
            with self.subTest(key=key, row=row):
                pane.send(key)
                self.wait_bar(pane, row)
        pane.send("Enter")
        self.wait_standin(inst, "vintor.exe")
        self.assertEqual(tag_of(inst.read_cuts()[0]), "p03")


class Keys(CutOrderCase):
    """The keypad digits act like the keys they stand on; every other key beeps."""

    # (key, what it must do on a list of 25 entries with the bar on row 4)
    cases = (
        ("Down", "down"), ("2", "down"),
        ("Up", "up"), ("8", "up"),
        ("NPage", "page"), ("3", "page"),
        ("Right", "menu"), ("6", "menu"),
        ("Escape", "leave"), ("*", "leave"),
        # Shift with a grey arrow or PgDn gives the plain key's code on the PC keyboard.
        ("S-Down", "down"), ("S-NPage", "page"),
    )

    def test_keys(self):
        cuts = entry_cuts(25)
        for key, action in self.cases:
            with self.subTest(key=key, action=action):
                inst = self.make_cut_installation(cuts)
                before = inst.read_cuts_bytes()
                pane = self.start_selection(inst)
                pane.send(key)
                if action == "down":
                    self.wait_bar(pane, 5)
                elif action == "up":
                    self.wait_bar(pane, 23)
                elif action == "page":
                    pane.wait_for(lambda s: table(s) == page(cuts, 21, 25))
                    self.wait_bar(pane, 4)
                elif action == "menu":
                    pane.wait_for(lambda s: s[24].startswith(kMenuHelp))
                elif action == "leave":
                    self.wait_standin(inst, "morvissa.exe")
                    self.assertEqual(pane.wait_exit(), 0)
                    self.assertEqual(inst.standins_started(), ["morvissa.exe"])
                    self.assertEqual(inst.read_cuts_bytes(), before)
                    self.assertIsNone(self.read_tmp(inst, "anadiat1.tmp"))

    def test_other_keys_beep_and_change_nothing(self):
        check_keys_beep_and_change_nothing(self, 3, ("a", "Z", "5", "0", "F1", "Left", "Home"))


class ModifiedKeys(CutOrderCase):
    """Ctrl or Alt with an arrow or PgDn are PC keys of their own, which the list does not
    know: each beeps, as xterm and tmux send them. (Ctrl+J sends LF, which is Enter.)"""

    def test_ctrl_and_alt_keys_beep_and_change_nothing(self):
        check_keys_beep_and_change_nothing(self, 25, (
            "C-Up", "C-Down", "C-Right", "C-NPage", "M-Up", "M-Down", "M-Right", "M-NPage",
            "C-M-Down"))


class SideMenu(CutOrderCase):
    """Right arrow on a row opens the side menu for that row's entry."""

    def open_menu(self, inst):
        pane = self.start_selection(inst)
        pane.send("Down", "Down", "Down")
        self.wait_bar(pane, 7)
        pane.send("Right")
        pane.wait_for(lambda s: s[24].startswith(kMenuHelp))
        return pane

    def test_opening(self):
        cuts = entry_cuts(8)
        inst = self.make_cut_installation(cuts)
        pane = self.open_menu(inst)
        cells = pane.wait_for(
            lambda cells: row_colours(cells[5], 67, 80) == {LIGHT_MAGENTA}, cells=True)
        screen = [text_of(r) for r in cells]
        # Rows 1 to 4 of the side panel as the frame drew them; 5 to 23 blanked but for
        # the three entries.
        self.assertEqual(side_panel(cells, 1), "Tirva - P3    ")
        self.assertEqual(side_panel(cells, 2), "═" * 14)
        self.assertEqual(side_panel(cells, 3), "Αυτόματο      ")
        self.assertEqual(side_panel(cells, 4), "═" * 14)
        for row in range(5, 24):
            want = kMenuEntries[row - 6] if 6 <= row <= 8 else " " * 14
            self.assertEqual(side_panel(cells, row), want, f"row {row}:\n{pane.dump()}")
        self.assertNotIn(kMenuLabel, "".join(screen))
        self.assertEqual(row_colours(cells[6], 67, 80), {LIGHT_GREEN})
        self.assertEqual(row_colours(cells[7], 67, 80), {LIGHT_GREEN})
        # The key help in yellow; arrows in the odd columns 67 to 79 of row 24 only.
        self.assertEqual(screen[24], padded(kMenuHelp), pane.dump())
        self.assertEqual(row_colours(cells[24], 1, 80), {YELLOW})
        self.assertEqual(screen[23], "─" * 65 + "┴" + "↑─" * 7, pane.dump())
        for column in range(67, 80, 2):
            self.assertEqual(cells[23][column - 1].fg_vga, YELLOW, f"marker {column}")
        self.assertEqual(row_colours(cells[23], 1, 66), {LIGHT_BLUE})
        # The entry's row keeps the bar while the menu is open; column 66 untouched.
        self.assertEqual(bar_rows(cells), [7])
        self.assertEqual(screen[6][:65], row_text(entry_of(cuts[3])))
        self.assertEqual({cells[r][65].char for r in range(2, 23)}, {"│"})
        # The menu's bar moves and wraps over its three entries.
        for key, row in (("Down", 7), ("Down", 8), ("Down", 6), ("Up", 8)):
            pane.send(key)
            pane.wait_for(lambda cells: [r for r in (6, 7, 8)
                                         if row_colours(cells[r - 1], 67, 80) == {LIGHT_MAGENTA}] == [row],
                          cells=True)

    def test_continue_rearranges_for_position_4(self):
        for label, keys in (("Enter", ["Enter"]), ("down wraps to it", ["Down", "Down", "Down", "Enter"])):
            with self.subTest(label):
                cuts = entry_cuts(8)
                inst = self.make_cut_installation(cuts)
                pane = self.open_menu(inst)
                pane.send(*keys)
                self.wait_standin(inst, "vintor.exe")
                moved, remaining = rearranged(cuts, 4)
                self.assertEqual(inst.read_cuts_bytes(), one_field_per_line_bytes(moved + remaining))
                self.assertEqual(tag_of(inst.read_cuts()[0]), "p04")

    def test_delete_asks_for_confirmation(self):
        cuts = entry_cuts(8)
        inst = self.make_cut_installation(cuts)
        before = inst.read_cuts_bytes()
        pane = self.start_selection(inst)
        pane.send("Down", "Down", "Down")
        self.wait_bar(pane, 7)
        cells = open_deletion_prompt(pane)
        self.assertEqual(text_of(cells[24]), padded(kDeletePrompt))
        self.assertEqual(row_colours(cells[24], 1, 80), {LIGHT_RED}, pane.dump())
        self.assertEqual(text_of(cells[23]), "↓─" * 32 + "↓┴" + "↓─" * 7, pane.dump())
        self.assertEqual(inst.read_cuts_bytes(), before, "nothing is deleted before the answer")
        self.assertEqual(inst.standins_started(), [])

    def test_other_ways_out_start_the_program_anew(self):
        cuts = entry_cuts(8)
        for label, keys in (("Επιστροφή", ["Down", "Down", "Enter"]), ("up wraps to Επιστροφή", ["Up", "Enter"]),
                            ("Esc", ["Escape"]), ("*", ["*"]), ("page down", ["NPage"]), ("3", ["3"]),
                            ("right arrow", ["Right"]), ("6", ["6"])):
            with self.subTest(label):
                inst = self.make_cut_installation(cuts)
                before = inst.read_cuts_bytes()
                pane = self.open_menu(inst)
                # Mark the profile list so that the new run's own list can be told apart.
                self.write_tmp(inst, "proter06.tmp", b"")
                pane.send(*keys)
                # A new run: the frame's menu label is back, the bar on row 4, the prompt.
                cells = pane.wait_for(
                    lambda cells: side_panel(cells, 5).startswith(kMenuLabel)
                    and text_of(cells[24]).startswith(kSelectMessage) and bar_rows(cells) == [4],
                    cells=True)
                self.assertEqual([side_panel(cells, r) for r in (6, 7, 8)], list(kMenuEntries))
                self.assertEqual(row_colours(cells[5], 67, 80), {DARK_GREY})
                self.assertEqual(table([text_of(r) for r in cells]), page(cuts, 1, 8))
                self.assertFalse(pane.dead())
                self.assertEqual(inst.standins_started(), [])
                self.assertEqual(inst.read_cuts_bytes(), before)
                self.assertNotEqual(self.read_tmp(inst, "proter06.tmp"), b"",
                                    "the new run prepares its list again")
