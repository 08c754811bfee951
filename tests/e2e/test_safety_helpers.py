"""The rearrangement's copy in pieces under a real signal: the new cuts file is made by
helper threads beside the program's own. The program is stopped (SIGSTOP) at the moment
those threads are there, as /proc shows, and then ended by a break or a termination
signal: the run ends as any signal ends it, at once, with the old cuts file whole and
no process left."""

from __future__ import annotations

import os
import signal
import time

from cutorder_case import CutOrderCase
from programs import WAIT_TIMEOUT
from safety_support import (SELECT_PROMPT, data_file_bytes, end_stopped_run, generate_cuts,
                            start_rearrangement)

CUTS = 150_000
ENTRIES = 2_000


def thread_count(pid: int) -> int:
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except FileNotFoundError:
        return 0


class SignalWhileTheCopyInPiecesRuns(CutOrderCase):

    def setUp(self) -> None:
        super().setUp()
        self.cuts_path = os.path.join(self.make_installation().root, "generated.dat")
        generate_cuts(self.cuts_path, CUTS, ENTRIES)
        with open(self.cuts_path, "rb") as source:
            self.old = source.read()

    def stopped_in_the_copy(self, inst):
        """Starts a rearrangement and stops the program as soon as its helpers run."""
        pane = self.start(inst)
        pane.wait_for(SELECT_PROMPT, timeout=2 * WAIT_TIMEOUT)
        pid = pane.pid()
        self.assertEqual(thread_count(pid), 1, "threads before the rearrangement")
        start_rearrangement(pane)
        deadline = time.monotonic() + WAIT_TIMEOUT
        while thread_count(pid) < 2:
            self.assertLess(time.monotonic(), deadline, "the copy never had helpers")
        os.kill(pid, signal.SIGSTOP)
        return pane, pid

    def test_signals(self) -> None:
        if os.cpu_count() == 1 or len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one processor: the copy has no helpers")
        for name, number in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT)):
            with self.subTest(signal=name):
                inst = self.make_cut_installation()
                inst.write_cuts(self.old)
                pane, pid = self.stopped_in_the_copy(inst)
                end_stopped_run(self, pane, pid, number)
                self.assertEqual(data_file_bytes(inst, "alakopa.dat"), self.old)
                self.assertEqual(inst.standins_started(), [])
