"""The layers of common/ and what each may include: a layer includes its own headers
and those of the layers below it, never one above or beside it, and nothing of the
programs or the tests. ARCHITECTURE.md draws the same table; this keeps the two true."""

import os
import re
import unittest

SOURCE_DIR = os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# Each layer's floor: a layer may include the layers of lower floors.
FLOORS = {"text": 1, "host": 2, "records": 3, "console": 4, "install": 4, "shell": 5}
# Beside the floors: the installation's files are read through the record layer.
ALSO_ALLOWED = {"install": {"records"}, "shell": {"console", "install"}}

INCLUDE = re.compile(r'^\s*#include "([^"]+)"', re.M)


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def sources(folder):
    for parent, _, names in os.walk(os.path.join(SOURCE_DIR, folder)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp", ".inc")):
                yield os.path.join(parent, name)


class Layers(unittest.TestCase):

    def test_every_file_of_common_is_in_a_layer(self):
        common = os.path.join(SOURCE_DIR, "common")
        self.assertEqual(sorted(n for n in os.listdir(common) if os.path.isfile(os.path.join(common, n))), [])
        self.assertEqual(sorted(os.listdir(common)), sorted(FLOORS))

    def test_a_layer_includes_only_the_layers_below_it(self):
        wrong = []
        for layer, floor in FLOORS.items():
            for path in sources(os.path.join("common", layer)):
                for included in includes_of(path):
                    parts = included.split("/")
                    if parts[0] != "common" or len(parts) < 3:
                        wrong.append(f"{os.path.relpath(path, SOURCE_DIR)}: {included}")
                        continue
                    other = parts[1]
                    if other == layer or FLOORS.get(other, 99) < floor or other in ALSO_ALLOWED.get(layer, ()):
                        continue
                    wrong.append(f"{os.path.relpath(path, SOURCE_DIR)}: {included}")
        self.assertEqual(wrong, [])

    def test_the_programs_use_each_other_never(self):
        for program, other in (("cutorder", "upgrade"), ("upgrade", "cutorder")):
            for path in sources(program):
                for included in includes_of(path):
                    self.assertFalse(included.startswith((other + "/", "tests/")), f"{path}: {included}")

    def test_the_unit_tests_mirror_the_sources(self):
        """Every unit test file is named for a module beside it in the source tree."""
        unit = os.path.join(SOURCE_DIR, "tests", "unit")
        strays = []
        for parent, _, names in os.walk(unit):
            for name in names:
                if not name.startswith("test_") or not name.endswith(".cpp"):
                    continue
                folder = os.path.relpath(parent, unit)
                module = name[len("test_"):-len(".cpp")]
                if not any(os.path.exists(os.path.join(SOURCE_DIR, folder, module + ext)) for ext in (".cpp", ".h")):
                    strays.append(os.path.join(folder, name))
        self.assertEqual(strays, [])


if __name__ == "__main__":
    unittest.main()
