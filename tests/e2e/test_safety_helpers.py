"""The helper threads under a real signal: the preparation's cuts pass in pieces and its
reader of the entries beside it, the rearrangement's copy in pieces, and the deletion's
pass in pieces. The program is stopped
(SIGSTOP) at the moment such a helper is there, as /proc shows, and then ended by a
break or a termination signal: the run ends as any signal ends it, at once, with the
old cuts file whole and no program of the suite started."""

from __future__ import annotations

import os
import signal
import time

from cutorder_case import CutOrderCase, open_deletion_prompt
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


class SignalWhileHelpersRun(CutOrderCase):

    def setUp(self) -> None:
        super().setUp()
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one processor: no helper starts")
        self.cuts_path = os.path.join(self.make_installation().root, "generated.dat")
        generate_cuts(self.cuts_path, CUTS, ENTRIES)
        with open(self.cuts_path, "rb") as source:
            self.old = source.read()

    def stop_once_helped(self, pid: int, what: str) -> None:
        deadline = time.monotonic() + WAIT_TIMEOUT
        while thread_count(pid) < 2:
            self.assertLess(time.monotonic(), deadline, f"{what} never had a helper")
        os.kill(pid, signal.SIGSTOP)

    def check_signals(self, stopped) -> None:
        for name, number in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT)):
            with self.subTest(signal=name):
                inst = self.make_cut_installation()
                inst.write_cuts(self.old)
                pane, pid = stopped(inst)
                end_stopped_run(self, pane, pid, number)
                self.assertEqual(data_file_bytes(inst, "alakopa.dat"), self.old)
                self.assertEqual(inst.standins_started(), [])

    def test_during_the_preparation(self) -> None:
        def stopped(inst):
            pane = self.start(inst)
            pid = pane.pid()
            self.stop_once_helped(pid, "the preparation")
            return pane, pid
        self.check_signals(stopped)

    def stopped_in_a_step(self, step, what: str):
        """A run stopped once the step that `step(pane)` starts from the selection screen
        has a helper, with none left from the preparation before it."""
        def stopped(inst):
            pane = self.start(inst)
            pane.wait_for(SELECT_PROMPT, timeout=2 * WAIT_TIMEOUT)
            pid = pane.pid()
            self.assertEqual(thread_count(pid), 1, "a helper left from the preparation")
            step(pane)
            self.stop_once_helped(pid, what)
            return pane, pid
        return stopped

    def test_during_the_rearrangement(self) -> None:
        self.check_signals(self.stopped_in_a_step(start_rearrangement, "the rearrangement"))

    def test_during_the_deletion(self) -> None:
        def delete(pane):
            open_deletion_prompt(pane)
            pane.send("+")
        self.check_signals(self.stopped_in_a_step(delete, "the deletion"))
