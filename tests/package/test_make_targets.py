"""The Makefile's front door: each target asks for the packages that it needs, and only
for those that are missing; `make test` never passes on a build folder without tests."""

import os
import re
import shutil
import tempfile
import unittest

from package_support import SOURCE_DIR, clean_env, run


def makefile_checks() -> list[tuple[str, str]]:
    """The Makefile's CHECKS: (package, the file that shows it is there)."""
    with open(os.path.join(SOURCE_DIR, "Makefile"), encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"^CHECKS := (.*?)(?<!\\)\n", text, re.MULTILINE | re.DOTALL).group(1)
    return [tuple(word.split(":", 1)) for word in block.replace("\\\n", " ").split()]


class PackageChecks(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="make-targets-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        # A shell without apt-get, so that even root is only told what is missing.
        self.bin = os.path.join(self.scratch, "bin")
        os.mkdir(self.bin)
        for tool in ("sh", "id"):
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))

    def make(self, target: str, missing: set[str]):
        """`make TARGET` where the packages named in `missing` are not there."""
        checks = [f"{package}:{os.path.join(self.scratch, 'absent', package)}"
                  if package in missing else f"{package}:{pattern}"
                  for package, pattern in makefile_checks()]
        return run([shutil.which("make"), "-C", SOURCE_DIR, target, "CHECKS=" + " ".join(checks),
                    f"BUILD_DIR={os.path.join(self.scratch, 'build')}"],
                   env=clean_env(PATH=self.bin), check=False)

    def test_each_target_names_only_its_missing_packages(self):
        everything = {package for package, _ in makefile_checks()}
        # (target, packages missing, the packages that the target must name)
        cases = (("demo", everything, "cmake g++ python3"),
                 ("demo-upgrade", everything, "cmake g++ python3"),
                 ("install", everything, "cmake g++"),
                 ("build", everything, "cmake g++ libgtest-dev libgmock-dev python3"),
                 ("test", everything, "cmake g++ libgtest-dev libgmock-dev python3 tmux locales "
                                      "dpkg-dev file lintian groff-base man-db mandoc mtools dosfstools"),
                 ("package", everything, "cmake g++ dpkg-dev file lintian"),
                 ("bench", everything, "cmake g++ libgtest-dev libgmock-dev python3 libbenchmark-dev time"),
                 ("fuzz", everything, "cmake g++ libgtest-dev libgmock-dev python3 clang libclang-rt-14-dev"),
                 ("demo", {"python3", "lintian", "tmux"}, "python3"),
                 ("build", {"tmux", "libgmock-dev"}, "libgmock-dev"))
        for target, missing, named in cases:
            with self.subTest(target=target, missing=sorted(missing)):
                result = self.make(target, missing)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(f"Missing packages: {named}. Run:\n  sudo apt-get install {named}\n",
                              result.stdout)
                # Nothing was configured or built before the check.
                self.assertFalse(os.path.exists(os.path.join(self.scratch, "build")))

    def test_nothing_missing_is_no_report(self):
        result = self.make("demo", {"lintian", "tmux", "libgtest-dev"})
        self.assertNotIn("Missing packages", result.stdout + result.stderr)


class TestTarget(unittest.TestCase):
    def test_configures_the_tests_and_fails_on_none(self):
        # Shown by make -n: a real run would build every test in another folder.
        recipe = run(["make", "-n", "-C", SOURCE_DIR, "test",
                      "CMAKE_FLAGS=-DBUILD_TESTING=OFF"]).stdout
        configure = next(line for line in recipe.splitlines() if line.startswith("cmake -S"))
        # The last word on BUILD_TESTING is the one CMake keeps.
        self.assertEqual(re.findall(r"-DBUILD_TESTING=(\w+)", configure)[-1], "ON", configure)
        self.assertRegex(recipe, r"\bctest .*--no-tests=error")


if __name__ == "__main__":
    unittest.main()
