"""The Debian package that package_build left in PACKAGE_TREE: its control fields and
files, hardened and stripped programs with their symbols in the -dbgsym package, no
lintian finding, and the installed talvenor running an installation to its hand-over."""

import gzip
import os
import re
import subprocess
import unittest

from package_support import (PACKAGE_NAME, Unpacked, clean_env, files_below, project_version, run,
                             the_package)

from cutorder_case import CutOrderCase
from cutorder_files import cut, one_field_per_line_bytes

kDoc = f"usr/share/doc/{PACKAGE_NAME}"
kPackageFiles = {
    "usr/bin/talvenor", "usr/bin/ELVOR038",
    "usr/share/man/man1/talvenor.1.gz", "usr/share/man/man1/ELVOR038.1.gz",
    f"{kDoc}/README.md", f"{kDoc}/copyright", f"{kDoc}/changelog.gz", f"{kDoc}/changelog.Debian.gz",
    f"usr/share/lintian/overrides/{PACKAGE_NAME}"}
kPrograms = ("usr/bin/talvenor", "usr/bin/ELVOR038")


def control_fields(package: str) -> dict[str, str]:
    """The control fields of a package, continuation lines joined with newlines."""
    text = run(["dpkg-deb", "--field", package]).stdout
    fields, name = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line[1:]
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = the_package("deb")
        cls.ddeb = the_package("ddeb")
        cls.unpacked = Unpacked(cls.deb)
        cls.symbols = Unpacked(cls.ddeb)

    @classmethod
    def tearDownClass(cls):
        cls.unpacked.cleanup()
        cls.symbols.cleanup()

    def test_control_fields(self):
        version = f"{project_version()}-1"
        fields = control_fields(self.deb)
        self.assertEqual(fields["Package"], PACKAGE_NAME)
        self.assertEqual(fields["Version"], version)
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        summary, _, extended = fields["Description"].partition("\n")
        self.assertTrue(summary and extended, fields["Description"])
        self.assertIn("the suite's record files", extended)  # as written, no XML entities
        self.assertIn("talvenor", extended)
        self.assertIn("ELVOR038", extended)
        # Found by dpkg-shlibdeps from the programs, with the version they need; the C++
        # runtime is linked into them.
        self.assertRegex(fields["Depends"], r"(^|, )libc6 \(>= [^)]+\)")
        self.assertNotIn("libstdc++", fields["Depends"])
        symbols = control_fields(self.ddeb)
        self.assertEqual(symbols["Package"], f"{PACKAGE_NAME}-dbgsym")
        self.assertEqual(symbols["Depends"], f"{PACKAGE_NAME} (= {version})")
        # The package's changelog speaks of this very version.
        with gzip.open(self.unpacked.path(f"{kDoc}/changelog.Debian.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith(f"{PACKAGE_NAME} ({version}) "))

    def test_files(self):
        self.assertEqual(files_below(self.unpacked.root), kPackageFiles)
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout
        for line in listing.splitlines():
            self.assertTrue(line.split()[1] == "root/root", line)
        with open(self.unpacked.path(f"{kDoc}/copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertRegex(copyright_text, r"^Format: \S+/copyright-format/1\.0/\n")
        self.assertIn("Copyright: 2026 The workshop cut-order port developers", copyright_text)

    def test_programs_are_hardened_and_stripped(self):
        for program in kPrograms:
            with self.subTest(program=program):
                path = self.unpacked.path(program)
                headers = run(["readelf", "--wide", "--file-header", "--program-headers",
                               "--dynamic", "--sections", path]).stdout
                self.assertRegex(headers, r"Type:\s+DYN")  # position-independent
                self.assertIn("GNU_RELRO", headers)
                self.assertRegex(headers, r"\(FLAGS_1\).*\bNOW\b|\(BIND_NOW\)")
                self.assertNotIn(".debug_info", headers)
                self.assertNotIn(".symtab", headers)
                self.assertNotIn(".comment", headers)
                imports = run(["readelf", "--wide", "--dyn-syms", path]).stdout
                self.assertIn("__stack_chk_fail", imports)
                self.assertRegex(imports, r"__\w+_chk\b(?<!__stack_chk)")  # _FORTIFY_SOURCE

    def test_symbols_package_matches_the_programs(self):
        for program in kPrograms:
            with self.subTest(program=program):
                notes = run(["readelf", "--notes", self.unpacked.path(program)]).stdout
                build_id = re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)
                symbols = self.symbols.path(f"usr/lib/debug/.build-id/{build_id[:2]}/{build_id[2:]}.debug")
                self.assertTrue(os.path.isfile(symbols), symbols)
                self.assertIn(".debug_info", run(["readelf", "--sections", symbols]).stdout)
        # Every file of both packages is as their md5sums say.
        for package, unpacked in ((self.deb, self.unpacked), (self.ddeb, self.symbols)):
            md5sums = subprocess.run(["sh", "-c", f"dpkg-deb --ctrl-tarfile '{package}' | tar -xO ./md5sums"],
                                     capture_output=True, text=True, check=True).stdout
            check = subprocess.run(["md5sum", "--check", "--strict", "-"], input=md5sums,
                                   cwd=unpacked.root, capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_lintian_finds_nothing(self):
        result = run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning",
                      self.deb, self.ddeb], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]: ")

    def test_installed_manual_pages_render_cleanly(self):
        for page in ("talvenor.1.gz", "ELVOR038.1.gz"):
            with self.subTest(page=page):
                path = self.unpacked.path(f"usr/share/man/man1/{page}")
                result = run(["man", "--warnings", "-l", path],
                             env=clean_env(MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
                self.assertEqual(result.stderr, "")
                self.assertIn("EXIT STATUS", result.stdout)


class InstalledProgram(CutOrderCase):
    """The package's talvenor, started through root/talvenor.exe as a link to it, as the
    README's guide sets an installation up."""

    def test_runs_an_installation_to_its_hand_over(self):
        unpacked = Unpacked(the_package("deb"))
        self.addCleanup(unpacked.cleanup)
        a = ("P-100", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ", "RAL90", "ΛΕΥΚΟ")
        b = ("P-200", "ΦΥΛΛΟ ΠΟΡΤΑΣ", "AN-SIL", "ΑΣΗΜΙ")
        cuts = [cut("a1", a), cut("b1", b), cut("a2", a)]
        inst = self.make_installation(dos=True)
        inst.add_suite_standins()
        inst.write_cuts(cuts)
        inst.write_parambas([["lumora", "0", ""]])
        os.symlink(unpacked.path("usr/bin/talvenor"), inst.talvenor_path)

        pane = self.start_selection(inst)
        pane.send("Down")
        self.wait_bar(pane, 5)
        pane.send("Enter")
        self.wait_standin(inst, "vintor.exe")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(inst.read_cuts_bytes(), one_field_per_line_bytes([cuts[1], cuts[0], cuts[2]]))
        self.assertTrue(os.path.islink(inst.talvenor_path))


if __name__ == "__main__":
    unittest.main()
