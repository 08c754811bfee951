"""A cuts file of a few MB rewritten in a real terminal, by the deletion and by the
rearrangement: the old file is freed after the rename by a process of its own, which
must hold up nothing. The next run of the real program on the same installation,
started at once by the hand-over, takes the installation lock and shows its list; a
moment later no process of the first run is left and no process holds the old cuts
file; the new cuts file is byte for byte what it must be."""

import os
import shlex

from cutorder_case import CutOrderCase, open_deletion_prompt
from cutorder_files import cut, five_line_bytes, one_field_per_line_bytes, rearranged
from cutorder_screen import table, table_rows, text_of
from processes import deleted_file_holders, session_processes, wait_until

A = ("P-100", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ", "RAL90", "ΛΕΥΚΟ")
B = ("P-200", "ΦΥΛΛΟ ΠΟΡΤΑΣ", "AN-SIL", "ΑΣΗΜΙ")

# About 4 MB in the layout of the cutting program: well above the size from which the
# old file is worth freeing elsewhere.
kCuts = 12000


def large_cuts():
    """A first, then B, B, A, B, B, ...: the list shows A on row 4 and B on row 5."""
    return [cut(f"c{n}", B if n % 3 else A) for n in range(kCuts)]


class LargeRewriteLetsGo(CutOrderCase):

    def check_nothing_left_behind(self, inst, pane):
        """While the next run shows its list: the pane's session holds that run alone,
        and no process holds a file of the data folder that has lost its name."""
        session = os.getsid(pane.pid())
        self.assertTrue(wait_until(lambda: session_processes(session) == [pane.pid()]),
                        f"processes of the run left: {session_processes(session)}")
        self.assertTrue(wait_until(lambda: deleted_file_holders(inst.dat) == []),
                        f"the old cuts file is still held: {deleted_file_holders(inst.dat)}")

    def leave_list(self, inst, pane):
        pane.send("Escape")
        self.assertEqual(pane.wait_exit(), 0, pane.dump())
        self.assertEqual(deleted_file_holders(inst.dat), [])

    def test_deletion_restarts_the_program_unhindered(self):
        cuts = large_cuts()
        inst = self.make_cut_installation(cuts, layout="line")
        self.assertGreater(os.path.getsize(inst.find(inst.dat, "alakopa.dat")), 3 << 20)
        pane = self.start_selection(inst)
        open_deletion_prompt(pane)
        pane.send("+")
        # The deletion hands over to talvenor.exe itself: the new run must get the lock.
        cells = self.wait_selection(pane)
        self.assertEqual(table([text_of(r) for r in cells]), table_rows([B]), pane.dump())
        self.check_nothing_left_behind(inst, pane)
        _, left = rearranged(cuts, 1)  # every cut but those of A, the entry on row 4
        self.assertEqual(inst.read_cuts_bytes(), five_line_bytes(left))
        self.leave_list(inst, pane)
        self.assertEqual(inst.standins_started(), ["morvissa.exe"])

    def test_rearrangement_hands_over_to_a_run_that_gets_the_lock(self):
        cuts = large_cuts()
        inst = self.make_cut_installation(cuts, layout="line")
        # The next program of the suite starts the cut-order program again at once, in
        # the same terminal and on the same installation.
        inst.add_standin("vintor.exe", f"exec {shlex.quote(inst.talvenor_path)}")
        pane = self.start_selection(inst)
        pane.send("Down")
        self.wait_bar(pane, 5)
        pane.send("Enter")
        self.wait_standin(inst, "vintor.exe")
        cells = self.wait_selection(pane)
        self.assertEqual(table([text_of(r) for r in cells]), table_rows([B, A]), pane.dump())
        self.check_nothing_left_behind(inst, pane)
        moved, remaining = rearranged(cuts, 2)
        self.assertEqual(inst.read_cuts_bytes(), one_field_per_line_bytes(moved + remaining))
        self.leave_list(inst, pane)
        self.assertEqual(inst.standins_started(), ["vintor.exe", "morvissa.exe"])
