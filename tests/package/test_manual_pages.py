"""The manual pages: clean for groff, man and mandoc, and complete about the
environment the programs read."""

import glob
import os
import re
import shutil
import unittest

from package_support import SOURCE_DIR, clean_env, run

kPages = {"talvenor": os.path.join(SOURCE_DIR, "man", "talvenor.1"),
          "ELVOR038": os.path.join(SOURCE_DIR, "man", "ELVOR038.1")}
kSections = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT", "EXIT STATUS",
             "EXAMPLES", "SEE ALSO")


def environment_read(folders: list[str]) -> set[str]:
    """The environment variables that the sources in `folders` read. In a source that
    calls getenv, every upper-case text given to a call (getenv("COMSPEC"), a wrapper's
    environment("TERM")) or listed for a loop (for (const char* v : {"LC_ALL", ...})) is
    a name; one ending in "_" is the prefix of names ("DOS_DRIVE_" + the drive letter),
    written with an X for the letter."""
    names = set()
    for folder in folders:
        for source in glob.glob(os.path.join(SOURCE_DIR, folder, "**", "*.cpp"), recursive=True):
            with open(source, encoding="utf-8") as f:
                text = f.read()
            if "getenv" not in text:
                continue
            found = re.findall(r'\w+\(\s*"([A-Z][A-Z0-9_]+)"', text)
            for listed in re.findall(r'for \(const char\* \w+ : \{([^}]*)\}', text):
                found += re.findall(r'"([A-Z][A-Z0-9_]+)"', listed)
            names.update(name + "X" if name.endswith("_") else name for name in found)
    return names


def section(page_text: str, name: str) -> str:
    """The man(7) source of one section, up to the next .SH."""
    match = re.search(rf'^\.SH "?{name}"?\n(.*?)(?=^\.SH |\Z)', page_text, re.MULTILINE | re.DOTALL)
    return match.group(1) if match else ""


class ManualPages(unittest.TestCase):
    def test_groff_finds_nothing_to_warn_about(self):
        for program, page in kPages.items():
            with self.subTest(program=program):
                result = run(["groff", "-ww", "-z", "-man", page])
                self.assertEqual(result.stderr, "")

    def test_man_renders_without_warnings(self):
        for program, page in kPages.items():
            with self.subTest(program=program):
                result = run(["man", "--warnings", "-l", page],
                             env=clean_env(MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
                self.assertEqual(result.stderr, "")
                self.assertIn(f"{program.upper()}(1)", result.stdout.splitlines()[0])
                for name in kSections:
                    self.assertRegex(result.stdout, rf"(?m)^{name}$")

    @unittest.skipUnless(shutil.which("mandoc"), "mandoc is not installed")
    def test_mandoc_lint_is_clean(self):
        for program, page in kPages.items():
            with self.subTest(program=program):
                result = run(["mandoc", "-T", "lint", page], check=False)
                self.assertEqual(result.stdout + result.stderr, "")
                self.assertEqual(result.returncode, 0)

    def test_every_environment_variable_read_is_described(self):
        # talvenor runs no command line, so COMSPEC is the upgrade program's alone.
        shared = environment_read(["common"])
        self.assertTrue({"COMSPEC", "COLORTERM", "LANG", "LC_ALL", "DOS_DRIVE_X"} <= shared, shared)
        wanted = {"talvenor": (shared | environment_read(["cutorder"])) - {"COMSPEC"},
                  "ELVOR038": shared | environment_read(["upgrade"])}
        for program, page in kPages.items():
            with open(page, encoding="utf-8") as f:
                described = section(f.read(), "ENVIRONMENT").replace("\\fI", "").replace("\\fB", "")
            described = re.sub(r"^\.BI DOS_DRIVE_ X", "DOS_DRIVE_X", described, flags=re.MULTILINE)
            for name in sorted(wanted[program]):
                with self.subTest(program=program, variable=name):
                    self.assertRegex(described, rf"\b{name}\b")


if __name__ == "__main__":
    unittest.main()
