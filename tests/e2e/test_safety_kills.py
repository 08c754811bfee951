"""A power cut in the middle of a rewrite: the programs are killed with SIGKILL at
random moments of the work, and the data file must always be, byte for byte, either
the old file or the complete new one.

Each operation is timed once in full first; the kills are then spread over that time
(one in each of KILLS equal slices, at a random point of its slice). The slices
reach a little past the timed end, because a run under repeated kills is slower than
the timed one (the disk is still busy with the last run's fsync)."""

from __future__ import annotations

import os
import random
import signal
import subprocess
import time
import unittest

from cutorder_case import open_deletion_prompt
from e2e_case import E2ETestCase
from programs import WAIT_TIMEOUT, elvor038_bin
from safety_support import (SELECT_PROMPT, data_file_bytes, generate_cuts,
                            start_rearrangement, wait_killed)

KILLS = 16
SPAN = 1.25
CUTS = 20_000


class KillDuringCutsFileRewrite(E2ETestCase):

    def setUp(self) -> None:
        super().setUp()
        self.inst = self.make_installation()
        generate_cuts(os.path.join(self.inst.base, "cuts.dat"), CUTS, 300)
        with open(os.path.join(self.inst.base, "cuts.dat"), "rb") as f:
            self.old = f.read()
        self.inst.write_parambas([["lumora", "0", ""]])
        self.inst.add_suite_standins()
        self.inst.install_talvenor()
        self.random = random.Random(20_000)

    def start_on_list(self):
        """A fresh run on the old cuts file, waiting on the selection screen."""
        self.inst.write_cuts(self.old)
        pane = self.start_pane([self.inst.talvenor_path], self.inst.work, env=self.inst.program_env())
        pane.wait_for(SELECT_PROMPT, timeout=2 * WAIT_TIMEOUT)
        return pane

    def cuts_file(self) -> bytes | None:
        return data_file_bytes(self.inst, "alakopa.dat")

    def kill_during(self, start_work, work_done) -> dict[str, int]:
        """Times one full run of the work, then kills KILLS runs at spread moments;
        returns how often the old and the new file were found."""
        pane = self.start_on_list()
        start_work(pane)
        began = time.monotonic()
        deadline = began + 60
        while not work_done(pane):
            self.assertLess(time.monotonic(), deadline, "the work did not finish")
            time.sleep(0.005)
        duration = time.monotonic() - began
        new = self.cuts_file()
        self.assertNotEqual(new, self.old, "the full run changed nothing")
        pane.kill()

        seen = {"old": 0, "new": 0}
        for slice_number in range(KILLS):
            pane = self.start_on_list()
            delay = SPAN * duration * (slice_number + self.random.random()) / KILLS
            start_work(pane)
            time.sleep(delay)
            try:
                os.kill(pane.pid(), signal.SIGKILL)
            except ProcessLookupError:
                pass  # this run was quicker than the timed one: it has ended already
            wait_killed(pane)
            after = self.cuts_file()
            self.assertIsNotNone(after, f"the cuts file is gone after a kill at {delay:.3f} s")
            self.assertIn(after, (self.old, new),
                          f"kill at {delay:.3f} s of {duration:.3f} s left a damaged cuts file "
                          f"({len(after)} bytes; old {len(self.old)}, new {len(new)})")
            seen["old" if after == self.old else "new"] += 1
            pane.kill()
        print(f"\n{self.id()}: {KILLS} kills over {duration:.3f} s: {seen}")
        return seen

    def test_rearrangement(self) -> None:
        self.kill_during(start_rearrangement,
                         lambda pane: "vintor.exe" in self.inst.standins_started())

    def test_deletion(self) -> None:
        def confirm(pane):
            open_deletion_prompt(pane)
            pane.send("+")

        def restarted(pane):
            # The restart prepares the list of the reduced file and shows it again.
            return self.cuts_file() != self.old and any(SELECT_PROMPT in row for row in pane.screen())
        self.kill_during(confirm, restarted)


class KillDuringParameterRewrite(E2ETestCase):
    needs = ("ELVOR038",)

    def setUp(self) -> None:
        super().setUp()
        self.inst = self.make_installation()
        # A parameter file large enough that its rewrite takes a measurable time.
        records = [[f"param{n}", f"value {n}", f"remark {n}"] for n in range(200_000)]
        records.insert(100_000, ["ekdosi", "1.0", "release"])
        self.inst.write_parambas(records)
        with open(self.inst.parambas_path, "rb") as f:
            self.old = f.read()
        self.inst.write_record_file(os.path.join(self.inst.tmp, "elvorthm.tmp"), [["2.0"]])
        self.inst.add_standin("dulmenir.exe")
        self.random = random.Random(200_000)

    def run_upgrade(self) -> subprocess.Popen:
        with open(self.inst.parambas_path, "wb") as f:
            f.write(self.old)
        return subprocess.Popen([elvor038_bin()], cwd=self.inst.work, env=self.inst.program_env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)

    def parameter_file(self) -> bytes | None:
        return data_file_bytes(self.inst, "parambas.dat")

    def test_kills(self) -> None:
        began = time.monotonic()
        self.assertEqual(self.run_upgrade().wait(timeout=60), 0)
        duration = time.monotonic() - began
        new = self.parameter_file()
        self.assertIn(b'"ekdosi","2.0","release"\r\n', new)

        seen = {"old": 0, "new": 0}
        for slice_number in range(KILLS):
            delay = SPAN * duration * (slice_number + self.random.random()) / KILLS
            process = self.run_upgrade()
            time.sleep(delay)
            process.send_signal(signal.SIGKILL)
            process.wait(timeout=10)
            after = self.parameter_file()
            self.assertIsNotNone(after, f"parambas.dat is gone after a kill at {delay:.3f} s")
            self.assertIn(after, (self.old, new),
                          f"kill at {delay:.3f} s of {duration:.3f} s left a damaged parambas.dat")
            seen["old" if after == self.old else "new"] += 1
        print(f"\n{self.id()}: {KILLS} kills over {duration:.3f} s: {seen}")


if __name__ == "__main__":
    unittest.main()
