"""The rewritten cuts file in a real terminal: the rearrangement for a chosen entry, the
deletion of an entry's cuts with its one-key confirmation and the restart after it, and
the empty cuts file that sends the operator back to the cutting program."""

import os
import time

from cutorder_case import CutOrderCase, open_deletion_prompt
from cutorder_files import cut, five_line_bytes, one_field_per_line_bytes
from cutorder_screen import (bar_rows, kDeletePrompt, kEmptyMessage, kProgress, kRearrangeMessage,
                             kSelectMessage, padded, row_colours, table, table_rows, text_of)
from record_files import cuts_bytes, record_bytes
from screen_cells import LIGHT_GREEN, LIGHT_RED, YELLOW

A = ("P-100", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ", "RAL90", "ΛΕΥΚΟ")
B = ("P-200", "ΦΥΛΛΟ ΠΟΡΤΑΣ", "AN-SIL", "ΑΣΗΜΙ")
C = ("P-300", "ΤΑΜΠΛΑΣ", "RAL70", "ΓΚΡΙ")

kFocusMessageRow = "↓─" * 32 + "↓┴" + "↓─" * 7


class Rearrangement(CutOrderCase):
    """The chosen entry's cuts of the working group first, every other cut after them in
    its order; the new cuts file one field per line, each field quoted."""

    def test_chosen_entry_comes_first(self):
        a1, b1, a2, c1, b2 = (cut("a1", A), cut("b1", B), cut("a2", A), cut("c1", C), cut("b2", B))
        xb = cut("xb", B, group="2")  # the chosen entry in another group stays behind
        a1[4] = b"a1 bare"
        cuts = [a1, b1, xb, a2, c1, b2]
        # As the cutting program stored it: 33 fields a line, one field bare (blanks
        # around it) and one group key bare at the end of its line.
        data = cuts_bytes(cuts, "line")
        data = data.replace(b'"a1 bare"', b"   a1 bare  ", 1)
        tail = b',"b2.32","1"\r\n'
        assert data.endswith(tail)
        data = data[:-len(tail)] + b',"b2.32", 1 \r\n'
        inst = self.make_cut_installation(cuts_data=data)
        self.write_tmp(inst, "anadiat3.tmp", b"left over from an earlier run")
        pane = self.start_selection(inst)
        self.assertEqual(table(pane.screen()), table_rows([A, B, C]), pane.dump())
        pane.send("Down")
        self.wait_bar(pane, 5)
        pane.send("Enter")
        self.wait_standin(inst, "vintor.exe")
        self.assertEqual(pane.wait_exit(), 0)

        self.assertEqual(inst.read_cuts_bytes(), one_field_per_line_bytes([b1, b2, a1, xb, a2, c1]))
        self.assertEqual(self.read_tmp(inst, "anadiat1.tmp"), five_line_bytes([b1, b2]))
        self.assertEqual(self.read_tmp(inst, "anadiat2.tmp"), five_line_bytes([a1, xb, a2, c1]))
        self.assertIsNone(self.read_tmp(inst, "anadiat3.tmp"), os.listdir(inst.tmp))
        self.assertEqual(sorted(os.listdir(inst.dat)), ["alakopa.dat", "parambas.dat"])
        self.assertEqual(inst.standins_started(), ["vintor.exe"])

        # The last screen: the rearrangement's message in yellow, the progress display
        # cleared, row 24 pointing at the message row.
        cells = pane.cells()
        self.assertEqual(text_of(cells[24]), padded(kRearrangeMessage), pane.dump())
        self.assertEqual(row_colours(cells[24], 1, 80), {YELLOW})
        self.assertEqual(text_of(cells[21])[66:80], " " * 14, pane.dump())
        self.assertEqual(text_of(cells[22])[66:80], " " * 14, pane.dump())
        self.assertEqual(text_of(cells[23]), kFocusMessageRow, pane.dump())

    def test_the_new_cuts_file_reads_as_the_same_cuts(self):
        # A second run on the rearranged file lists the chosen entry first.
        cuts = [cut("a1", A), cut("b1", B, mark="1"), cut("c1", C), cut("b2", B)]
        inst = self.make_cut_installation(cuts, layout="five")
        pane = self.start_selection(inst)
        pane.send("Up")
        self.wait_bar(pane, 6)
        pane.send("Enter")
        self.wait_standin(inst, "vintor.exe")
        self.assertEqual(inst.read_cuts(), [cuts[2], cuts[0], cuts[1], cuts[3]])
        pane2 = self.start_selection(inst)
        self.assertEqual(table(pane2.screen()), table_rows([C, A, B], [False, False, True]))

    def test_position_1_leaves_the_cuts_file_alone(self):
        a1, b1, a2 = cut("a1", A), cut("b1", B), cut("a2", A)
        data = cuts_bytes([a1, b1, a2], "line").replace(b'"a1.5"', b"  a1.5 ", 1)
        inst = self.make_cut_installation(cuts_data=data)
        pane = self.start_selection(inst)
        pane.send("Enter")
        self.wait_standin(inst, "vintor.exe")
        self.assertEqual(inst.read_cuts_bytes(), data)
        for name in ("anadiat1.tmp", "anadiat2.tmp", "anadiat3.tmp", "alakopa.tmp"):
            self.assertIsNone(self.read_tmp(inst, name), name)
        self.assertEqual(text_of(pane.cells()[24]), padded(kSelectMessage), pane.dump())


class Deletion(CutOrderCase):
    """Διαγραφή in the side menu asks for "+"; only "+" deletes the working group's cuts
    of the entry. Either way the program starts anew on the cuts file as it then is."""

    def open_prompt(self, inst, row: int):
        pane = self.start_selection(inst)
        for _ in range(row - 4):
            pane.send("Down")
        self.wait_bar(pane, row)
        cells = open_deletion_prompt(pane)
        self.assertEqual(text_of(cells[24]), padded(kDeletePrompt))
        self.assertEqual(row_colours(cells[24], 1, 80), {LIGHT_RED}, pane.dump())
        self.assertEqual(text_of(cells[23]), kFocusMessageRow, pane.dump())
        return pane

    def wait_restart(self, pane):
        """The new run's selection screen, with the bar on row 4."""
        self.wait_selection(pane)
        return pane.wait_for(lambda cells: bar_rows(cells) == [4]
                             and text_of(cells[24]).startswith(kSelectMessage), cells=True)

    def test_plus_deletes(self):
        a1, b1, a2 = cut("a1", A), cut("b1", B), cut("a2", A)
        xa, xc = cut("xa", A, group="2"), cut("xc", C, group="2")
        # (label, cuts, row of the entry, key, cuts left, entries listed by the new run)
        cases = (
            ("A1, B1, A2 less A", [a1, b1, a2], 4, "+", [b1], [B]),
            ("the keypad plus", [a1, b1, a2], 4, "KP+", [b1], [B]),
            ("B of A1, B1, A2", [a1, b1, a2], 5, "+", [a1, a2], [A]),
            ("the chosen entry in another group stays", [a1, b1, xa, a2], 4, "+", [b1, xa], [B]),
            ("the first cut left chooses the next working group", [a1, xc, a2, xa], 4, "+",
             [xc, xa], [C, A]),
        )
        for label, cuts, row, key, left, listed in cases:
            with self.subTest(label):
                inst = self.make_cut_installation(cuts, layout="line")
                pane = self.open_prompt(inst, row)
                pane.send(key)
                cells = self.wait_restart(pane)
                self.assertEqual(inst.read_cuts_bytes(), five_line_bytes(left))
                self.assertIsNone(self.read_tmp(inst, "alakopa.tmp"))
                self.assertEqual(table([text_of(r) for r in cells]), table_rows(listed), pane.dump())
                self.assertEqual(inst.standins_started(), [])

    def test_other_keys_refuse(self):
        cuts = [cut("a1", A), cut("b1", B), cut("a2", A)]
        for key in ("-", "KP-", "Enter", "Escape", "Up", "a", "*"):
            with self.subTest(key=key):
                inst = self.make_cut_installation(cuts, layout="line")
                before = inst.read_cuts_bytes()
                self.write_tmp(inst, "alakopa.tmp", b"an earlier run's copy")
                pane = self.open_prompt(inst, 4)
                pane.send(key)
                cells = self.wait_restart(pane)
                self.assertEqual(inst.read_cuts_bytes(), before)
                self.assertEqual(self.read_tmp(inst, "alakopa.tmp"), b"an earlier run's copy")
                self.assertEqual(table([text_of(r) for r in cells]), table_rows([A, B]))
                self.assertEqual(inst.standins_started(), [])

    def test_deleting_the_only_entry_empties_the_cuts_file(self):
        cuts = [cut("a1", A), cut("a2", A, mark="1")]
        inst = self.make_cut_installation(cuts)
        pane = self.open_prompt(inst, 4)
        pane.send("+")
        pane.wait_for(lambda s: s[24].startswith(kEmptyMessage))
        self.assertEqual(inst.read_cuts_bytes(), b"")
        pane.send("x")
        self.wait_standin(inst, "tirva.exe")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(inst.standins_started(), ["tirva.exe"])


class EmptyCutsFile(CutOrderCase):
    """An empty cuts file: the message, then the cutting program; no temporary file is
    touched."""

    kOldFiles = {
        "proter04.tmp": record_bytes(["P-9", "ΠΑΛΙΟ", "R", "Β", "0"]),
        "proter05.tmp": record_bytes(["P-9", "ΠΑΛΙΟ", "R", "Β"]),
        "proter06.tmp": record_bytes(["P-9", "ΠΑΛΙΟ", "R", "Β", "0"]),
    }

    def prepare(self):
        inst = self.make_cut_installation(cuts_data=b"")
        for name, data in self.kOldFiles.items():
            self.write_tmp(inst, name, data)
        return inst

    def check_untouched(self, inst):
        # Beside them only the installation's lock file, which every run opens.
        self.assertEqual(sorted(os.listdir(inst.tmp)), sorted([*self.kOldFiles, "install.lck"]))
        for name, data in self.kOldFiles.items():
            self.assertEqual(self.read_tmp(inst, name), data, name)
        self.assertEqual(inst.read_cuts_bytes(), b"")

    def test_a_key_cuts_the_wait_short(self):
        inst = self.prepare()
        # The wait begins once the message is drawn: after the program's start, and after
        # the start of every capture that did not show the message yet. Without the key,
        # the cutting program could not start before 3 s after the last such moment.
        not_before = time.time()
        pane = self.start(inst)
        deadline = time.monotonic() + 10
        while True:
            capture_began = time.time()
            cells = pane.cells()
            if text_of(cells[24]).startswith(kEmptyMessage):
                break
            not_before = capture_began
            self.assertLess(time.monotonic(), deadline, f"no empty-file message:\n{pane.dump()}")
            time.sleep(0.02)
        pane.send("x")
        self.wait_standin(inst, "tirva.exe")
        # The stand-in's log line is written as the cutting program starts. File times
        # run on the kernel's coarse clock, up to a tick behind time.time().
        started = os.stat(inst.standin_log_path).st_mtime
        self.assertLess(started - not_before, 2.95, "the key ends the 3 s wait")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(inst.standins_started(), ["tirva.exe"])
        self.assertEqual(text_of(cells[24]), padded(kEmptyMessage))
        self.assertEqual(row_colours(cells[24], 1, 80), {LIGHT_GREEN}, pane.dump())
        # The progress label stands, no count was shown.
        self.assertEqual(text_of(cells[21])[66:80], kProgress.ljust(14), pane.dump())
        self.assertEqual(row_colours(cells[21], 67, 80), {YELLOW})
        self.assertEqual(text_of(cells[22])[66:80], " " * 14, pane.dump())
        self.check_untouched(inst)

    def test_without_a_key_the_cutting_program_follows_after_the_wait(self):
        inst = self.prepare()
        pane = self.start(inst)
        pane.wait_for(lambda s: s[24].startswith(kEmptyMessage))
        time.sleep(1.0)
        self.assertEqual(inst.standins_started(), [], "the message stands for 3 s")
        self.wait_standin(inst, "tirva.exe")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(inst.standins_started(), ["tirva.exe"])
        self.check_untouched(inst)
