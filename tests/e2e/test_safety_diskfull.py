"""A disk that fills under the programs: the installation lies on a small tmpfs, and a
filler file leaves just too little room for the work. Every case must end with the
report "Disk full" and leave the cuts file and the parameter file as they were, byte for
byte. Mounting needs root (as in CI); elsewhere the tests skip and say why."""

from __future__ import annotations

import os
import re
import subprocess
import tempfile
import unittest

from cutorder_case import open_deletion_prompt
from detached_runs import run_detached
from e2e_case import E2ETestCase
from fatal_reports import fatal_report_pattern
from programs import WAIT_TIMEOUT, elvor038_bin
from safety_support import (SELECT_PROMPT, generate_cuts, installation_in, leave_free,
                            start_rearrangement)

MOUNT_SIZE = 48 << 20
CUTS = 20_000


class OnSmallDisk(E2ETestCase):
    """Each test gets a fresh tmpfs holding the whole installation and a filler file."""

    def setUp(self) -> None:
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("the disk-full tests mount a tmpfs, which needs root")
        self.mount = tempfile.mkdtemp(prefix="e2e-disk-")
        self.addCleanup(os.rmdir, self.mount)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={MOUNT_SIZE}", "tmpfs", self.mount],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.decode(errors='replace').strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", self.mount], capture_output=True)
        self.inst = installation_in(self.mount)
        self.addCleanup(self.inst.cleanup)
        self.filler = os.path.join(self.mount, "filler")

    def leave(self, amount: int) -> None:
        leave_free(self.mount, self.filler, amount)

    def file_bytes(self, path: str) -> bytes:
        with open(path, "rb") as f:
            return f.read()

    def install_talvenor_with_cuts(self, cuts: int, entries: int) -> None:
        """A generated cuts file of `cuts` cuts and `entries` distinct entries (also in
        self.cuts), the suite's stand-ins and talvenor."""
        source = os.path.join(self.mount, "generated.dat")
        generate_cuts(source, cuts, entries)
        self.cuts = self.file_bytes(source)
        os.remove(source)
        self.inst.write_cuts(self.cuts)
        self.inst.write_parambas([["lumora", "0", ""]])
        self.inst.add_suite_standins()
        self.inst.install_talvenor()


class CutOrderOnFullDisk(OnSmallDisk):

    def setUp(self) -> None:
        super().setUp()
        self.install_talvenor_with_cuts(CUTS, 300)

    def start(self):
        return self.start_pane([self.inst.talvenor_path], self.inst.work, env=self.inst.program_env())

    def assert_disk_full(self, pane) -> None:
        pane.wait_for("Disk full in line No line number in module TALVENOR", timeout=2 * WAIT_TIMEOUT)
        self.assertEqual(self.inst.read_cuts_bytes(), self.cuts, "the cuts file changed")
        self.assertEqual(self.inst.standins_started(), [])
        leftovers = [name for name in os.listdir(self.inst.dat) if name.lower() != "alakopa.dat"
                     and name.lower() != "parambas.dat"]
        self.assertEqual(leftovers, [], "something was left in the data folder")

    def test_list_preparation(self) -> None:
        # The group cuts file alone needs about a quarter of the cuts file.
        self.leave(len(self.cuts) // 10)
        self.assert_disk_full(self.start())

    def test_rearrangement_while_splitting(self) -> None:
        pane = self.start()
        pane.wait_for(SELECT_PROMPT, timeout=2 * WAIT_TIMEOUT)
        self.leave(len(self.cuts) // 2)
        start_rearrangement(pane)
        self.assert_disk_full(pane)

    def test_rearrangement_while_joining(self) -> None:
        # Room for both halves of the split, not for the joined copy as well.
        pane = self.start()
        pane.wait_for(SELECT_PROMPT, timeout=2 * WAIT_TIMEOUT)
        self.leave(len(self.cuts) + len(self.cuts) // 2)
        start_rearrangement(pane)
        self.assert_disk_full(pane)

    def test_deletion(self) -> None:
        pane = self.start()
        pane.wait_for(SELECT_PROMPT, timeout=2 * WAIT_TIMEOUT)
        open_deletion_prompt(pane)
        self.leave(len(self.cuts) // 2)
        pane.send("+")
        self.assert_disk_full(pane)


class EntryIndexOnFullDisk(OnSmallDisk):
    """Many distinct entries, whose index goes to its scratch files in the temporary
    folder: room for the group cuts file, not for those files as well."""

    def setUp(self) -> None:
        super().setUp()
        self.install_talvenor_with_cuts(60_000, 40_000)

    def group_cuts_file(self) -> bytes:
        """proter04.tmp as a whole preparation writes it."""
        cuts = self.inst.read_cuts()
        key = cuts[0][32]
        fields = (10, 27, 12, 13, 29)
        return b"".join(b",".join(b'"' + cut[i] + b'"' for i in fields) + b"\r\n"
                        for cut in cuts if cut[32] == key)

    def test_scratch_files_of_the_entry_index(self) -> None:
        group_cuts = self.group_cuts_file()
        self.leave(len(group_cuts) + (1 << 20))
        pane = self.start_pane([self.inst.talvenor_path], self.inst.work, env=self.inst.program_env())
        pane.wait_for("Disk full in line No line number in module TALVENOR", timeout=2 * WAIT_TIMEOUT)
        # It failed after the group cuts file was whole: on the entries' way.
        with open(os.path.join(self.inst.tmp, "proter04.tmp"), "rb") as f:
            self.assertEqual(f.read(), group_cuts)
        self.assertEqual(self.inst.read_cuts_bytes(), self.cuts, "the cuts file changed")
        self.assertEqual(self.inst.standins_started(), [])
        left = {name.lower() for name in os.listdir(self.inst.tmp)}
        self.assertLessEqual(left, {"proter04.tmp", "proter05.tmp", "install.lck"})


class UpgradeOnFullDisk(OnSmallDisk):
    needs = ("ELVOR038",)

    def setUp(self) -> None:
        super().setUp()
        records = [[f"param{n}", f"value {n}", f"remark {n}"] for n in range(30_000)]
        records.insert(10, ["ekdosi", "1.0", "release"])
        self.inst.write_parambas(records)
        self.parambas = self.file_bytes(self.inst.parambas_path)
        self.inst.write_record_file(os.path.join(self.inst.tmp, "elvorthm.tmp"), [["2.0"]])
        self.inst.add_standin("dulmenir.exe")

    def upgrade(self):
        return run_detached([elvor038_bin()], self.inst.work, env=self.inst.program_env(), timeout=60)

    def test_parameter_update(self) -> None:
        self.leave(len(self.parambas) // 3)
        run = self.upgrade()
        self.assertEqual(run.code, 255, run.stdout)
        self.assertRegex(run.stdout, fatal_report_pattern("Disk full", "ELVOR038"))
        self.assertEqual(self.file_bytes(self.inst.parambas_path), self.parambas)
        self.assertEqual(self.inst.standins_started(), [])

    def test_failed_copy_keeps_the_release_file(self) -> None:
        release = os.urandom(4 << 20)
        old = b"the installed talvenor\n"
        with open(os.path.join(self.inst.tmp, "talvenor.exe"), "wb") as f:
            f.write(release)
        with open(os.path.join(self.inst.root, "talvenor.exe"), "wb") as f:
            f.write(old)
        # Room for the parameter update, not for the release's program file.
        self.leave(3 * len(self.parambas))
        run = self.upgrade()
        # The copy fails and the release file stays for another try; the release is not
        # recorded, and the run ends with the report instead of handing over.
        self.assertEqual(run.code, 255, run.stdout)
        self.assertIn(b"Insufficient disk space", run.stdout)
        self.assertRegex(run.stdout, fatal_report_pattern("Path/File access error", "ELVOR038"))
        self.assertEqual(self.file_bytes(os.path.join(self.inst.tmp, "talvenor.exe")), release)
        self.assertEqual(self.file_bytes(os.path.join(self.inst.root, "talvenor.exe")), old)
        self.assertEqual([n for n in os.listdir(self.inst.root) if re.match(r"^\.|.*\.tmp$", n)], [],
                         "the copy left a temporary file in the root")
        self.assertEqual(self.file_bytes(self.inst.parambas_path), self.parambas)
        self.assertEqual(self.inst.standins_started(), [])


if __name__ == "__main__":
    unittest.main()
