"""How the cut-order program hands over to the next program of the suite, in a real
terminal: the terminal modes and the current folder that it receives on every way out,
a DOS-style root spelled in capitals, and the choice between lumorax.exe and vintor.exe
by the parameter lumora."""

import os

from cutorder_case import CutOrderCase
from cutorder_files import listed
from record_files import cuts_bytes, read_record_file
from test_cutorder_screen import entry_cut, kLumoraOff, kWindowCuts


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
