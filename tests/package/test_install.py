"""The programs alone: a configure without the test tools, and `make install`."""

import os
import re
import shutil
import tempfile
import unittest

from package_support import BUILD_DIR, PACKAGE_NAME, SOURCE_DIR, files_below, run

# Hidden from CMake in these builds: every package that only the tests, the benchmarks
# or the fuzzers use, so that finding any of them would fail the configure.
kHiddenPackages = ("GTest", "Python3", "benchmark")
kProgramsAloneFlags = ["-DBUILD_TESTING=OFF"] + [
    f"-DCMAKE_DISABLE_FIND_PACKAGE_{name}=ON" for name in kHiddenPackages]
# Kept inside the build folder, so that a second run only checks that it is up to date.
kProgramsAloneTree = os.path.join(BUILD_DIR, "programs-alone")


def installed_files(prefix: str) -> set[str]:
    """What `make install` must leave under `prefix`, and nothing else."""
    doc = f"share/doc/{PACKAGE_NAME}"
    return {os.path.join(prefix.lstrip("/"), path) for path in (
        "bin/talvenor", "bin/ELVOR038",
        "share/man/man1/talvenor.1", "share/man/man1/ELVOR038.1",
        f"{doc}/README.md", f"{doc}/LICENSE", f"{doc}/changelog")}


def symbol_sections(program: str) -> set[str]:
    """The sections of an ELF program that strip removes: the symbol table and the
    debug information."""
    listing = run(["readelf", "--section-headers", "--wide", program]).stdout
    names = set(re.findall(r"\]\s+(\.\S+)", listing))
    return {name for name in names if name == ".symtab" or name.startswith(".debug")}


class ProgramsAlone(unittest.TestCase):
    def scratch(self) -> str:
        folder = tempfile.mkdtemp(prefix="programs-alone-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_configure_without_the_test_tools(self):
        tree = self.scratch()
        configure = run(["cmake", "-S", SOURCE_DIR, "-B", tree, *kProgramsAloneFlags])
        # A package hidden this way fails a find_package that requires it; CMake names
        # the hiding variables it never consulted, which shows that none was looked for.
        unused = configure.stderr.partition("not used by the project:")[2]
        for name in kHiddenPackages:
            self.assertIn(f"CMAKE_DISABLE_FIND_PACKAGE_{name}", unused, configure.stderr)
        # Nothing of the tests is configured: no test, and no target but the programs
        # and their libraries (and CMake's own).
        self.assertRegex(run(["ctest", "-N"], cwd=tree).stdout, r"Total Tests: 0\b")
        targets = run(["cmake", "--build", tree, "--target", "help"]).stdout
        listed = set(re.findall(r"^\.\.\. (\S+)", targets, re.MULTILINE))
        ours = listed - {"all", "clean", "depend", "edit_cache", "rebuild_cache", "install",
                         "install/local", "install/strip", "list_install_components",
                         "package", "package_source"}
        ours = {t for t in ours if not t.endswith((".o", ".i", ".s"))}
        self.assertEqual(ours, {"common", "cutorder", "upgrade", "talvenor", "ELVOR038"})

    def test_make_install_leaves_the_listed_files(self):
        # The prefix by default, and one given; each into a staging root of its own.
        for prefix in (None, "/opt/suite"):
            with self.subTest(prefix=prefix):
                destdir = self.scratch()
                argv = ["make", "-C", SOURCE_DIR, "install", f"BUILD_DIR={kProgramsAloneTree}",
                        "CMAKE_FLAGS=" + " ".join(kProgramsAloneFlags), "JOBS=2",
                        f"DESTDIR={destdir}"]
                if prefix:
                    argv.append(f"PREFIX={prefix}")
                output = run(argv).stdout
                wanted = installed_files(prefix or "/usr/local")
                self.assertEqual(files_below(destdir), wanted)
                for program in ("talvenor", "ELVOR038"):
                    path = os.path.join(destdir, (prefix or "/usr/local").lstrip("/"), "bin", program)
                    self.assertTrue(os.access(path, os.X_OK), path)
                    # Stripped, as a packager expects, while the build keeps its symbols
                    # for the debugger; and the make run names where the program went.
                    built = os.path.join(kProgramsAloneTree, program)
                    self.assertIn(".debug_info", symbol_sections(built), built)
                    self.assertEqual(symbol_sections(path), set(), path)
                    self.assertIn(f"  {path}\n", output)
                doc = os.path.join(destdir, (prefix or "/usr/local").lstrip("/"), "share", "doc",
                                   PACKAGE_NAME)
                with open(os.path.join(doc, "LICENSE"), encoding="utf-8") as f:
                    self.assertIn("The workshop cut-order port developers", f.read())


if __name__ == "__main__":
    unittest.main()
