"""The entry index's scratch files under a real signal: with many distinct entries the
preparation sorts them out in nameless files beside the work files. The program is
stopped (SIGSTOP) at the moment such a file is open, as /proc shows, and then ended by
a break or a termination signal: the run ends as any signal ends it, and nothing but
the work files is left in the temporary folder."""

from __future__ import annotations

import os
import signal
import time

from cutorder_case import CutOrderCase
from programs import WAIT_TIMEOUT
from safety_support import end_stopped_run, generate_cuts

# Enough repeats among many entries that the index goes on to its partitions.
CUTS = 150_000
ENTRIES = 90_000
WORK_FILES = {"proter04.tmp", "proter05.tmp", "proter06.tmp", "install.lck"}


def open_scratch_files(pid: int, folder: str) -> list[str]:
    """The files that the process holds open in `folder` and that have no name there."""
    found = []
    fd_folder = f"/proc/{pid}/fd"
    try:
        descriptors = os.listdir(fd_folder)
    except FileNotFoundError:
        return found
    for fd in descriptors:
        try:
            target = os.readlink(os.path.join(fd_folder, fd))
        except OSError:
            continue
        if target.startswith(folder + os.sep) and target.endswith(" (deleted)"):
            found.append(target)
    return found


class SignalWhileScratchFilesAreOpen(CutOrderCase):

    def setUp(self) -> None:
        super().setUp()
        self.cuts_path = os.path.join(self.make_installation().root, "generated.dat")
        generate_cuts(self.cuts_path, CUTS, ENTRIES)

    def stopped_with_scratch_files(self, inst):
        """Starts the program and stops it as soon as a scratch file of its is open."""
        pane = self.start(inst)
        pid = pane.pid()
        tmp = os.path.realpath(inst.tmp)
        deadline = time.monotonic() + WAIT_TIMEOUT
        while not open_scratch_files(pid, tmp):
            self.assertLess(time.monotonic(), deadline, "no scratch file was ever open")
        os.kill(pid, signal.SIGSTOP)
        self.assertTrue(open_scratch_files(pid, tmp), "the scratch files were gone at the stop")
        return pane, pid

    def test_signals(self) -> None:
        for name, number in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT)):
            with self.subTest(signal=name):
                inst = self.make_cut_installation()
                with open(self.cuts_path, "rb") as source:
                    inst.write_cuts(source.read())
                pane, pid = self.stopped_with_scratch_files(inst)
                end_stopped_run(self, pane, pid, number)
                left = {entry.lower() for entry in os.listdir(inst.tmp)}
                self.assertLessEqual(left, WORK_FILES, "something besides the work files was left")
                self.assertEqual(inst.standins_started(), [])
