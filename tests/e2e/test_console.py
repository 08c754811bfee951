"""The cut-order program in a real terminal: every cell and colour of its screen, the
characters of code page 737, data that looks like terminal control sequences, Ctrl+C,
the terminal modes handed to the next program, a DOS-style root and the hand-over
chosen by the parameter lumora."""

import os

from cutorder_case import CutOrderCase
from cutorder_files import listed
from cutorder_screen import ExpectedScreen, selection_shown
from record_files import cuts_bytes, make_cut, read_record_file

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


# ---- Terminal modes handed on ---------------------------------------------------------


class TerminalModesHandedOn(CutOrderCase):
    """The next program receives the terminal in the modes it had before the start,
    and runs in the same current folder, on every way out."""

    def run_way_out(self, cuts, steps, program):
        inst = self.make_cut_installation(cuts, layout="five", parambas=kLumoraOff)
        before_file = os.path.join(inst.base, "stty-before")
        pane = self.start_talvenor(inst, stty_before=before_file)
        for step in steps:
            if step == "selection":
                self.wait_selection(pane)
            elif step.startswith("wait:"):
                pane.wait_for(step[5:])
            else:
                pane.send(step)
        self.assertEqual(pane.wait_exit(), 0, pane.dump())
        runs = inst.standin_log()
        self.assertEqual([run.name for run in runs], [program], pane.dump())
        with open(before_file) as f:
            self.assertEqual(runs[0].stty, f.read().strip())
        self.assertEqual(runs[0].cwd, inst.work)

    def test_ways_out(self):
        cases = (
            ("Enter on the first entry", kWindowCuts, ["selection", "Enter"], "vintor.exe"),
            ("Enter on the second entry, after the rearrangement", kWindowCuts,
             ["selection", "Down", "Enter"], "vintor.exe"),
            ("Esc on the list", kWindowCuts, ["selection", "Escape"], "morvissa.exe"),
            ("an empty cuts file, a key cuts the wait short", b"",
             ["wait:Το αρχείο κοπών είναι άδειο", "x"], "tirva.exe"),
            ("side menu, back: the program starts anew, then Esc", kWindowCuts,
             ["selection", "Right", "wait:Βελάκια", "Up", "Enter", "wait:Διάλεξε", "selection",
              "Escape"], "morvissa.exe"),
        )
        for label, cuts, steps, program in cases:
            with self.subTest(label):
                self.run_way_out(cuts, steps, program)


# ---- A DOS-style root -----------------------------------------------------------------


class DosStyleRoot(CutOrderCase):
    """path.dat "C:\\ROOT\\" with DOS_DRIVE_C, every folder and file in capitals."""

    def test_choose_second_entry(self):
        a1 = entry_cut("P-1", "ΚΑΣΑ", "RAL", "ΛΕΥΚΟ", tag="a1")
        b1 = entry_cut("P-2", "ΦΥΛΛΟ", "RAL", "ΛΕΥΚΟ", tag="b1")
        a2 = entry_cut("P-1", "ΚΑΣΑ", "RAL", "ΛΕΥΚΟ", tag="a2")
        inst = self.make_cut_installation([a1, b1, a2], layout="five", parambas=kLumoraOff,
                                          dos=True, capitals=True)
        self.assertEqual(inst.root_text, "C:\\ROOT\\")
        pane = self.start_talvenor(inst)
        cells = self.wait_selection(pane)
        self.assertEqual("".join(c.char for c in cells[3][:15]).strip(), "P-1")
        self.assertEqual("".join(c.char for c in cells[4][:15]).strip(), "P-2")
        pane.send("Down")
        pane.send("Enter")
        self.assertEqual(pane.wait_exit(), 0, pane.dump())
        self.assertEqual(inst.standins_started(), ["VINTOR.EXE"])
        # The cuts file keeps its spelling, holds B first, and nothing was made in a
        # lower-case twin of a folder.
        self.assertEqual(sorted(os.listdir(inst.dat)), ["ALAKOPA.DAT", "PARAMBAS.DAT"])
        self.assertEqual(inst.read_cuts(), [b1, a1, a2])
        self.assertEqual(inst.read_cuts_bytes(), cuts_bytes([b1, a1, a2], "one"))
        self.assertEqual(sorted(os.listdir(inst.root)),
                         sorted(["_DAT", "_BAK", "_TMP", "_TXT", "_DWG", "_VEL", "_MAN", "_BAT",
                                 "TALVENOR.EXE", "VINTOR.EXE", "LUMORAX.EXE", "TIRVA.EXE",
                                 "MORVISSA.EXE", "standins.log"]))
        profile_list = inst.find(inst.tmp, "proter06.tmp")
        self.assertIsNotNone(profile_list, os.listdir(inst.tmp))
        self.assertEqual(split_fields(read_record_file(profile_list), 5),
                         [list(e) for e in listed([a1, b1, a2])])


def split_fields(fields, n):
    return [fields[i:i + n] for i in range(0, len(fields), n)]


# ---- The hand-over by lumora ----------------------------------------------------------


class HandOverByLumora(CutOrderCase):
    """Enter on the first entry leaves the cuts file alone and starts lumorax.exe when
    lumora is exactly "1", vintor.exe otherwise."""

    cases = (
        ('"1"', [["lumora", "1", ""]], "lumorax.exe"),
        ('"01"', [["lumora", "01", ""]], "vintor.exe"),
        ('" 1"', [["lumora", " 1", ""]], "vintor.exe"),
        ('"1 "', [["lumora", "1 ", ""]], "vintor.exe"),
        ("empty value", [["lumora", "", ""]], "vintor.exe"),
        ("no lumora record", [["ekdosi", "3.8", ""], ["diefth", "C:\\ZIP\\", ""]], "vintor.exe"),
        ("empty parambas.dat", b"", "vintor.exe"),
        ("unquoted 1 with blanks", b'"ekdosi","3.8",""\r\n"lumora",  1  ,"x"\r\n', "lumorax.exe"),
        ("LUMORA in capitals", [["LUMORA", "1", ""]], "vintor.exe"),
        ("the first of two records decides: 0", [["lumora", "0", ""], ["lumora", "1", ""]],
         "vintor.exe"),
        ("the first of two records decides: 1", [["lumora", "1", ""], ["lumora", "0", ""]],
         "lumorax.exe"),
    )

    def test_hand_over(self):
        for label, parambas, program in self.cases:
            with self.subTest(lumora=label):
                inst = self.make_cut_installation(kWindowCuts, layout="five", parambas=parambas)
                before = inst.read_cuts_bytes()
                pane = self.start_talvenor(inst)
                self.wait_selection(pane)
                pane.send("Enter")
                self.assertEqual(pane.wait_exit(), 0, pane.dump())
                self.assertEqual(inst.standins_started(), [program])
                self.assertEqual(inst.read_cuts_bytes(), before, "position 1 leaves the cuts file")
