"""The shared writer of the suite's files (tools/suite_files.py), which the demo's
scripts and the benchmarks trust as the tests do: its layout of an installation, its
streamed cuts file, and the command line that the demo's shell scripts call."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from record_files import cut_bytes, cuts_bytes, make_cut

# tools/ is on sys.path once record_files is imported, just above.
import suite_files  # noqa: E402

kCommand = [sys.executable, os.path.abspath(suite_files.__file__)]


class InstallationLayout(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="e2e-suite-files-")
        self.addCleanup(shutil.rmtree, self.base, True)

    def read(self, *path) -> bytes:
        with open(os.path.join(self.base, *path), "rb") as f:
            return f.read()

    def test_folders_path_dat_and_parambas_in_capitals(self):
        files = suite_files.InstallationFiles(os.path.join(self.base, "c", "SUITE"),
                                              os.path.join(self.base, "run"), "C:\\SUITE\\",
                                              capitals=True)
        files.lay_out(("_dat", "_tmp"))
        files.write_parambas([["lumora", "0", ""], ["ekdosi", "038", ""]])
        self.assertEqual(sorted(os.listdir(files.root)), ["_DAT", "_TMP"])
        self.assertEqual(self.read("run", "path.dat"), b'"C:\\SUITE\\"\r\n')
        self.assertEqual(self.read("c", "SUITE", "_DAT", "PARAMBAS.DAT"),
                         b'"lumora","0",""\r\n"ekdosi","038",""\r\n')

    def test_streamed_cuts_file_is_the_cuts_bytes(self):
        # More cuts than one write takes, so that the file is written in pieces.
        cuts = [make_cut(f"P-{n}", mark=str(n % 2), tag=f"c{n}") for n in range(10)]
        path = os.path.join(self.base, "alakopa.dat")
        suite_files.write_cuts_file(path, iter(cuts), "five", cuts_per_write=3)
        self.assertEqual(self.read("alakopa.dat"), cuts_bytes(cuts, "five"))
        self.assertEqual(cut_bytes(cuts[0], "line"), cuts_bytes(cuts[:1], "line"))


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="e2e-suite-files-")
        self.addCleanup(shutil.rmtree, self.base, True)

    def run_command(self, *args):
        return subprocess.run(kCommand + [os.fsdecode(a) for a in args], capture_output=True)

    def test_installation(self):
        root, work = os.path.join(self.base, "root"), os.path.join(self.base, "work")
        result = self.run_command("installation", root, work, "..\\root\\")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(root)), sorted(suite_files.FOLDERS))
        with open(os.path.join(work, "path.dat"), "rb") as f:
            self.assertEqual(f.read(), b'"..\\root\\"\r\n')

    def test_records_keep_the_bytes_given(self):
        path = os.path.join(self.base, "parambas.dat")
        # A host path in UTF-8 stays as it is spelled, as printf would write it.
        folder = os.fsencode("/srv/ΕΡΓΑ/zip/")
        result = self.run_command("records", path, "3", "lumora", "0", "", "diefth", folder, "x y")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b'"lumora","0",""\r\n"diefth","' + folder + b'","x y"\r\n')

    def test_fields_that_make_no_whole_record_are_refused(self):
        path = os.path.join(self.base, "parambas.dat")
        for args in (("records", path, "3", "a", "b"), ("records", path, "0"), ("installation", path)):
            with self.subTest(args=args):
                result = self.run_command(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage: suite_files.py", result.stderr)
                self.assertFalse(os.path.exists(path))


if __name__ == "__main__":
    unittest.main()
