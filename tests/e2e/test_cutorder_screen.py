"""The cut-order program's selection screen in a real terminal: every cell and colour,
the characters of code page 737, data that looks like terminal control sequences, the
page after a page down, and Ctrl+C on the waiting screen."""

import os

from cutorder_case import CutOrderCase
from cutorder_files import listed
from cutorder_screen import ExpectedScreen, selection_shown
from record_files import make_cut

# parambas.dat of these tests: lumora "0", so a choice hands over to vintor.exe.
kLumoraOff = [["lumora", "0", "όχι"], ["ekdosi", "3.8", ""], ["diefth", "C:\\ZIP\\", ""]]


def entry_cut(code, desc, paint, paint_desc, mark="0", tag="c"):
    return make_cut(profile_code=code, profile_desc=desc, paint_code=paint,
                    paint_desc=paint_desc, mark=mark, tag=tag)


# ---- Every cell of the selection screen ---------------------------------------------

kWindowCuts = [
    entry_cut("P-4501", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ 45", "RAL901", "ΛΕΥΚΟ RAL 9016", tag="a1"),
    entry_cut("P-4502", "ΦΥΛΛΟ ΠΟΡΤΑΣ", "AN-SIL", "ΑΝΟΔΙΩΣΗ ΑΣΗΜΙ", mark="1", tag="b1"),
    entry_cut("P-4501", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ 45", "RAL901", "ΛΕΥΚΟ RAL 9016", tag="a2"),
    # Longer than their cells: the description shows its first 27, the paint its 14.
    entry_cut("P-7700-ΚΑΤΩΚΑΣΙ", "ΚΑΤΩΚΑΣΙ ΣΥΡΟΜΕΝΟΥ ΜΕ ΘΕΡΜΟΔΙΑΚΟΠΗ", "", "ΧΡΩΜΑ ΞΥΛΟΥ ΚΑΡΥΔΙΑ",
              mark="2", tag="c1"),
    entry_cut("", "", "", "", tag="d1"),
]

# Every byte from 80h to FFh (Greek letters with and without accents, the line-drawing
# and block characters, the signs), 62 to an entry, then the PC glyphs of 10h, 18h, 19h.
kHighBytes = bytes(range(0x80, 0x100))
kGlyphCuts = [
    entry_cut(kHighBytes[0:15], kHighBytes[15:42], kHighBytes[42:48], kHighBytes[48:62], tag="h1"),
    entry_cut(kHighBytes[62:77], kHighBytes[77:104], kHighBytes[104:110], kHighBytes[110:124],
              mark="1", tag="h2"),
    entry_cut(kHighBytes[124:128] + b"\x10\x18\x19", "ΆΈΉΊΌΎΏ ΪΫ άέήίόύώ ϊϋ ς", b"\x10\x18\x19",
              b"\x18\x19\x10", tag="h3"),
]

# Fields full of what a terminal would take as commands. Shown as glyphs, none of them
# may clear, move, recolour, retitle or reset anything.
kEscapeCuts = [
    entry_cut(b"\x1b[2J\x1b[H", b"\x1b]0;x\x07\x1b]2;TITLE\x07", b"\x1bc", b"\x1b[5;31;44mRED", tag="e1"),
    entry_cut(b"A\rB\nC\r\nD", bytes(range(0x01, 0x1a)) + b"\x1b", b"N\x00UL", b"\x1c\x1d\x1e\x1f\x7f\x07\x08\x09",
              tag="e2"),
    entry_cut(b"\x1b[?1049h", b"\x1b[?25l\x1b[8m\x1b[10;10H", b"\x1b7\x1b8", b"\x9b2J\x1bP+q\x1b\\",
              mark="1", tag="e3"),
]


class SelectionScreenCells(CutOrderCase):
    """The whole screen, cell by cell: frame (lines light blue, headings and the menu
    label yellow, title and list light green, menu entries dark grey), the list page,
    the bar in light magenta, the prompt in yellow, all on black."""

    cases = (
        ("window profiles", kWindowCuts),
        ("every byte 80h-FFh and the arrows", kGlyphCuts),
        ("terminal control sequences in the fields", kEscapeCuts),
    )

    def check(self, cuts, truecolor):
        inst = self.make_cut_installation(cuts, layout="five", parambas=kLumoraOff)
        # The entries as the program reads them back (a NUL byte is dropped, say).
        expected = ExpectedScreen().selection(listed(inst.read_cuts()))
        pane = self.start_talvenor(inst, truecolor=truecolor)
        title = pane.title()
        cells = self.wait_selection(pane)
        differences = expected.differences(cells)
        self.assertEqual(differences, [], "\n" + "\n".join(differences) + "\n" + pane.dump())
        self.assertEqual(pane.title(), title, "the pane title must not change")
        self.assertFalse(pane.dead())

    def test_every_cell(self):
        for label, cuts in self.cases:
            for truecolor in (False, True):
                with self.subTest(cuts=label, truecolor=truecolor):
                    self.check(cuts, truecolor)

    def test_row_24_and_side_panel_after_paging(self):
        # 23 entries: page down shows entries 21-23 on a cleared table, the frame intact.
        cuts = [entry_cut(f"P-{n:04d}", f"ΠΡΟΦΙΛ {n}", "RAL", "ΛΕΥΚΟ", tag=f"p{n}")
                for n in range(1, 24)]
        inst = self.make_cut_installation(cuts, layout="five", parambas=kLumoraOff)
        pane = self.start_talvenor(inst)
        self.wait_selection(pane)
        pane.send("NPage")
        cells = pane.wait_for(lambda cells: selection_shown(cells)
                              and "".join(c.char for c in cells[3][:15]).strip() == "P-0021",
                              cells=True)
        expected = ExpectedScreen().selection(listed(cuts)[20:])
        differences = expected.differences(cells)
        self.assertEqual(differences, [], "\n" + "\n".join(differences) + "\n" + pane.dump())


# ---- Ctrl+C ---------------------------------------------------------------------------


class CtrlC(CutOrderCase):
    def test_break_on_the_waiting_selection_screen(self):
        inst = self.make_cut_installation(kWindowCuts, layout="five", parambas=kLumoraOff)
        before = inst.read_cuts_bytes()
        pane = self.start_talvenor(inst)
        self.wait_selection(pane)
        pane.send("C-c")
        screen = pane.wait_for("Hit any key to return to system")
        # "*Break*" at the cursor, which the bar's row left at row 5, column 1; then a
        # line end and the prompt.
        self.assertTrue(screen[4].startswith("*Break*"), pane.dump())
        self.assertTrue(screen[5].startswith("Hit any key to return to system"), pane.dump())
        pane.answer_prompt("q")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(inst.read_cuts_bytes(), before)
        self.assertEqual(inst.standin_log(), [], "nothing after the break runs")
        self.assertEqual(sorted(os.listdir(inst.dat)), ["alakopa.dat", "parambas.dat"])
