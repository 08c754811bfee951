"""The cut-order program's fatal reports in a real terminal: the report line on the
screen, the key prompt, exit code 255, and the files as they were at the failure."""

import os
import re
import time

from cutorder_case import CutOrderCase
from cutorder_files import cut, one_field_per_line_bytes
from cutorder_screen import kPrepareMessage, kReportPrompt, padded, row_colours, text_of
from fatal_reports import screen_report_pattern
from programs import WAIT_TIMEOUT
from record_files import cuts_bytes
from screen_cells import YELLOW

A = ("P-100", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ", "RAL90", "ΛΕΥΚΟ")
B = ("P-200", "ΦΥΛΛΟ ΠΟΡΤΑΣ", "AN-SIL", "ΑΣΗΜΙ")


class FatalReports(CutOrderCase):

    def wait_report(self, pane, message):
        """Waits for the key prompt; the report line (which may run on to the next row)
        stands on the screen before it. Then a key ends the program with 255."""
        screen = pane.wait_for(kReportPrompt)
        self.assertRegex("".join(screen), screen_report_pattern(message), pane.dump())
        self.assertFalse(pane.dead(), "the prompt waits for a key")
        # Keys typed before the prompt's short pause is over are dropped, so keep
        # typing until one counts.
        deadline = time.monotonic() + WAIT_TIMEOUT
        while not pane.dead() and time.monotonic() < deadline:
            pane.send("x")
            time.sleep(0.2)
        self.assertEqual(pane.wait_exit(), 255, pane.dump())
        return screen

    def test_hand_over_failures(self):
        a1, b1, a2 = cut("a1", A), cut("b1", B), cut("a2", A)
        cuts = [a1, b1, a2]
        rearranged = one_field_per_line_bytes([b1, a1, a2])
        original = cuts_bytes(cuts, "line")
        # (label, file to remove from the root or _dat, lumora, keys, cuts file after)
        cases = (
            ("no parambas.dat, after the rearrangement", "_dat/parambas.dat", "0", ["Down", "Enter"], rearranged),
            ("no parambas.dat, position 1", "_dat/parambas.dat", "0", ["Enter"], original),
            ("no vintor.exe", "vintor.exe", "0", ["Enter"], original),
            ("no vintor.exe, after the rearrangement", "vintor.exe", "0", ["Down", "Enter"], rearranged),
            ("no lumorax.exe", "lumorax.exe", "1", ["Enter"], original),
            ("no morvissa.exe", "morvissa.exe", "0", ["Escape"], original),
        )
        for label, missing, lumora, keys, after in cases:
            with self.subTest(label):
                inst = self.make_cut_installation(cuts, layout="line",
                                                  parambas=[["lumora", lumora, ""]])
                os.remove(os.path.join(inst.root, missing))
                pane = self.start_selection(inst)
                pane.send(*keys)
                self.wait_report(pane, "File not found")
                self.assertEqual(inst.read_cuts_bytes(), after)
                self.assertEqual(inst.standins_started(), [])

    def test_cuts_file_ending_inside_a_cut(self):
        a1, b1, b2 = cut("a1", A), cut("b1", B), cut("b2", B)
        whole = cuts_bytes([a1, b1, b2], "five")
        first = cuts_bytes([a1], "five")
        last_lines = cuts_bytes([b2], "five").split(b"\r\n")
        cases = (
            ("in the middle of the first cut", first[:len(first) // 2]),
            ("after three of the last cut's five lines",
             whole[:-len(b"\r\n".join(last_lines[3:]))]),
            ("two fields short in the last line", whole[:-len(b'"b2.32","1"\r\n')]),
        )
        for label, data in cases:
            with self.subTest(label):
                inst = self.make_cut_installation(cuts_data=data)
                pane = self.start(inst)
                self.wait_report(pane, "Input past end of file")
                self.assertEqual(inst.read_cuts_bytes(), data, "the cuts file is untouched")
                self.assertEqual(inst.standins_started(), [])
                # The report scrolls the print area only: the message row keeps the
                # preparation's message in yellow.
                cells = pane.cells()
                self.assertEqual(text_of(cells[24]), padded(kPrepareMessage), pane.dump())
                self.assertEqual(row_colours(cells[24], 1, 80), {YELLOW})
                self.assertIsNone(re.search(kReportPrompt, text_of(cells[24])))
