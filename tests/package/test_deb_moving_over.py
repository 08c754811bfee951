"""The README's guide to moving an installation over, followed with the package's
programs: a DOS disk image whose names are code page 737, copied out with mtools, drive
C: mapped, TALVENOR.EXE linked to the installed program, stand-ins for the suite's
other programs; then a run to the hand-over, an upgrade that replaces the link with
the release's file, and the restart through that file."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import time

from package_support import Unpacked, run, the_package

from cutorder_case import CutOrderCase
from cutorder_files import cut, one_field_per_line_bytes
from detached_runs import run_detached
from programs import WAIT_TIMEOUT, talvenor_bin
from record_files import cuts_bytes, read_record_file, record_bytes

kSuite = "ΕΡΓΑ"        # the suite's folder on drive C:, and the installation root
kWork = "ΒΑΡΔΙΑ"       # the work folder inside it, which holds path.dat
kFolders = ("_DAT", "_BAK", "_TMP", "_TXT", "_DWG", "_VEL", "_MAN", "_BAT")
kOtherPrograms = ("VINTOR.EXE", "LUMORAX.EXE", "TIRVA.EXE", "MORVISSA.EXE", "DULMENIR.EXE")
# What a DOS program file begins with: Linux cannot start it.
kDosProgram = b"MZ" + bytes(510)
A = ("P-100", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ", "RAL90", "ΛΕΥΚΟ")
B = ("P-200", "ΦΥΛΛΟ ΠΟΡΤΑΣ", "AN-SIL", "ΑΣΗΜΙ")


def sha256(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class MovingOver(CutOrderCase):
    def setUp(self):
        super().setUp()
        self.base = os.path.realpath(tempfile.mkdtemp(prefix="moving-over-"))
        self.addCleanup(shutil.rmtree, self.base, True)
        # As the guide says: mtools told the code page in its configuration file.
        self.mtoolsrc = os.path.join(self.base, "mtoolsrc")
        with open(self.mtoolsrc, "w", encoding="ascii") as f:
            f.write("default_codepage=737\n")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.base,
                    "LANG": "C.UTF-8", "MTOOLSRC": self.mtoolsrc}
        self.cuts = [cut("a1", A), cut("b1", B), cut("a2", A)]

    def dos_disk(self) -> str:
        """An image of the DOS machine's drive C: with the suite on it, its names 8.3 in
        code page 737 as DOS wrote them (no long names)."""
        staging = os.path.join(self.base, "staging", kSuite)
        for folder in kFolders + (kWork,):
            os.makedirs(os.path.join(staging, folder))
        files = {
            f"{kWork}/PATH.DAT": record_bytes([f"C:\\{kSuite}\\"]),
            "_DAT/ALAKOPA.DAT": cuts_bytes(self.cuts, "five"),
            "_DAT/PARAMBAS.DAT": b"".join(record_bytes(r) for r in (
                ["lumora", "0", "μεταφορά"], ["ekdosi", "1.0", ""], ["diefth", "C:\\DOWN\\", ""])),
            "ΠΕΛΑΤΕΣ.DAT": record_bytes(["πελάτης"]),  # a file of the suite's own, Greek name
            "TALVENOR.EXE": kDosProgram,
            **{name: kDosProgram for name in kOtherPrograms},
        }
        for name, data in files.items():
            with open(os.path.join(staging, name), "wb") as f:
                f.write(data)
        image = os.path.join(self.base, "dos.img")
        run(["mkfs.fat", "-C", "-n", "DOS", image, "4096"])
        run(["mcopy", "-s", "-i", image, staging, "::/"], env=self.env)
        with open(image, "rb") as f:
            disk = f.read()
        self.assertIn(kWork.encode("cp737").ljust(11), disk, "an 8.3 name in code page 737")
        return image

    def standin(self, path: str, log: str) -> None:
        """A stand-in for a program of the suite: a script that logs its name and ends."""
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\necho {os.path.basename(path)} >> '{log}'\n")
        os.chmod(path, 0o755)

    def started(self, log: str) -> list[str]:
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as f:
            return f.read().split()

    def wait_started(self, log: str, name: str) -> None:
        deadline = time.monotonic() + WAIT_TIMEOUT
        while name not in self.started(log):
            self.assertLess(time.monotonic(), deadline, f"{name} was not started: {self.started(log)}")
            time.sleep(0.05)

    def test_the_guide_end_to_end(self):
        package = Unpacked(the_package("deb"))
        self.addCleanup(package.cleanup)
        installed_talvenor = package.path("usr/bin/talvenor")
        installed_digest = sha256(installed_talvenor)

        # 1. Copy the suite's folder: code page 737 names become UTF-8 ones.
        drive = os.path.join(self.base, "srv", "dos", "c")
        os.makedirs(drive)
        run(["mcopy", "-s", "-p", "-m", "-i", self.dos_disk(), f"::/{kSuite}", drive + "/"], env=self.env)
        root = os.path.join(drive, kSuite)
        self.assertTrue({"ΠΕΛΑΤΕΣ.DAT", kWork} <= set(os.listdir(root)), os.listdir(root))
        with open(os.path.join(root, "_DAT", "ALAKOPA.DAT"), "rb") as f:
            self.assertEqual(f.read(), cuts_bytes(self.cuts, "five"), "the files byte for byte")

        # 2. Map the drive. 3. TALVENOR.EXE as a link. 4. Programs this machine can start.
        env = {"DOS_DRIVE_C": drive}
        os.remove(os.path.join(root, "TALVENOR.EXE"))
        os.symlink(installed_talvenor, os.path.join(root, "TALVENOR.EXE"))
        log = os.path.join(self.base, "started.log")
        for name in kOtherPrograms:
            self.standin(os.path.join(root, name), log)
        work = os.path.join(root, kWork)

        # 5. The first run: the list, a choice, the hand-over.
        pane = self.start_pane(["../TALVENOR.EXE"], work, env=env)
        self.wait_selection(pane)
        pane.send("Down")
        self.wait_bar(pane, 5)
        pane.send("Enter")
        self.wait_started(log, "VINTOR.EXE")
        self.assertEqual(pane.wait_exit(), 0)
        with open(os.path.join(root, "_DAT", "ALAKOPA.DAT"), "rb") as f:
            self.assertEqual(f.read(), one_field_per_line_bytes([self.cuts[1], self.cuts[0], self.cuts[2]]))

        # An upgrade whose release brings a Linux talvenor: the link gives way to the
        # release's file, and the installed program is not touched.
        release = os.path.join(root, "_TMP", "TALVENOR.EXE")
        shutil.copyfile(talvenor_bin(), release)
        os.chmod(release, 0o755)
        release_digest = sha256(release)
        self.assertNotEqual(release_digest, installed_digest)
        with open(os.path.join(root, "_TMP", "ELVORTHM.TMP"), "wb") as f:
            f.write(record_bytes(["2.0"]))
        upgrade = run_detached([package.path("usr/bin/ELVOR038")], work, env={**self.env, **env})
        self.assertEqual(upgrade.code, 0, upgrade.stdout + upgrade.stderr)
        self.assertEqual(self.started(log)[-1], "DULMENIR.EXE")
        program = os.path.join(root, "TALVENOR.EXE")
        self.assertFalse(os.path.islink(program))
        self.assertEqual(sha256(program), release_digest)
        self.assertTrue(os.access(program, os.X_OK))
        self.assertEqual(sha256(installed_talvenor), installed_digest)
        self.assertNotIn("TALVENOR.EXE", os.listdir(os.path.join(root, "_TMP")))
        parameters = read_record_file(os.path.join(root, "_DAT", "PARAMBAS.DAT"))
        self.assertEqual(parameters[parameters.index(b"ekdosi") + 1], b"2.0")

        # The restart goes through the release's file.
        pane = self.start_pane(["../TALVENOR.EXE"], work, env=env)
        self.wait_selection(pane)
        pane.send("Escape")
        self.wait_started(log, "MORVISSA.EXE")
        self.assertEqual(pane.wait_exit(), 0)

    def test_code_page_850_garbles_the_names(self):
        # Why the guide insists on the code page: mtools' own default gives Latin
        # letters that no DOS name of the installation matches.
        drive = os.path.join(self.base, "c850")
        os.makedirs(drive)
        image = self.dos_disk()
        env = {**self.env, "MTOOLSRC": "/dev/null", "MTOOLS_DEFAULT_CODEPAGE": "850"}
        result = subprocess.run(["mcopy", "-s", "-i", image, "::/*", drive + "/"], env=env,
                                capture_output=True)
        names = {name for _, folders, files in os.walk(drive) for name in folders + files}
        self.assertIn("ALAKOPA.DAT", names, result.stderr)
        self.assertFalse(names & {"ΠΕΛΑΤΕΣ.DAT", kWork, "ΕΡΓΑ"}, names)
