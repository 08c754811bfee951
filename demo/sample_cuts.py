#!/usr/bin/env python3
"""Writes a sample cuts file: about 60 cuts of a window and door job, as the cutting
program would leave them for the cut-order program.

    sample_cuts.py <out-file>

A cut is 33 text fields in the record format (each field in double quotes, commas
between, CR LF), written five lines to a cut (7, 7, 7, 7 and 5 fields), texts in code
page 737. The cut-order program reads fields 11 (profile code), 28 (profile
description), 13 (paint code), 14 (paint description), 30 (mark) and 33 (working
group); the other fields are the cutting program's and are carried through.
"""

import os
import sys

# suite_files.py, the suite's shared writer of record files, lies next to this script
# in a demo's tools folder, and in the source tree's tools/.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [_here, os.path.join(_here, os.pardir, "tools")]

from suite_files import FIELDS_PER_CUT, write_cuts_file  # noqa: E402

# Profile code and description. The last description is longer than its 27-character
# cell, so the list shows it cut.
PROFILES = (
    ("P-4501", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ 45"),
    ("P-4502", "ΦΥΛΛΟ ΠΑΡΑΘΥΡΟΥ 45"),
    ("P-6001", "ΚΑΣΑ ΠΟΡΤΑΣ 60"),
    ("P-6002", "ΦΥΛΛΟ ΠΟΡΤΑΣ"),
    ("P-1210", "ΜΠΙΝΙ ΥΑΛΟΠΙΝΑΚΑ"),
    ("P-4510", "ΚΑΙΣΙ ΜΕΣΑΙΟ"),
    ("S-7701", "ΟΔΗΓΟΣ ΣΥΡΟΜΕΝΟΥ"),
    ("S-7702", "ΚΑΤΩΚΑΣΙ ΣΥΡΟΜΕΝΟΥ"),
    ("R-3001", "ΠΡΟΦΙΛ ΡΟΛΟΥ"),
    ("R-3002", "ΣΚΕΛΕΤΟΣ ΠΑΝΤΖΟΥΡΙΟΥ"),
    ("R-3005", "ΠΕΡΣΙΔΑ ΠΑΝΤΖΟΥΡΙΟΥ"),
    ("T-8801", "ΚΑΣΑ ΤΖΑΜΙΛΙΚΙΟΥ ΜΕ ΘΕΡΜΟΔΙΑΚΟΠΗ"),
)
PAINTS = (
    ("RAL9016", "ΛΕΥΚΟ RAL 9016"),
    ("AN-SIL", "ΑΝΟΔΙΩΣΗ ΑΣΗΜΙ"),
    ("RAL8017", "ΚΑΦΕ RAL 8017"),
    ("WOOD01", "ΞΥΛΟ ΚΑΡΥΔΙΑ"),
)
JOB = "2417"
BAR_LENGTH = "6500"


def cut(number, profile, paint, group, length, mark):
    code, description = PROFILES[profile]
    paint_code, paint_description = PAINTS[paint]
    angle = "45" if profile < 6 else "90"
    fields = [
        JOB, str(number), f"Θ{1 + number % 7}", "2", str(length), angle, angle,   # 1-7
        "0", "0", "ΑΛΟΥΜΙΝΙΟ", code, BAR_LENGTH, paint_code, paint_description,  # 8-14
        "3", "0", "0", "0", "0", "0", str(1 + number % 3),                       # 15-21
        "0", "0", "0", "0", "0", "ΕΞΩΤ", description,                            # 22-28
        "1", mark, "0", "0", group,                                              # 29-33
    ]
    assert len(fields) == FIELDS_PER_CUT
    return fields


def sample_cuts():
    """Group 1: 44 cuts of 24 distinct entries (every profile in white and in silver,
    some of them twice), several marked; group 2: 16 cuts of another job part."""
    cuts = []
    number = 1
    for paint in (0, 1):
        for profile in range(len(PROFILES)):
            length = 600 + 137 * ((profile * 7 + paint * 3) % 11)
            marked = "1" if (profile + paint) % 5 == 0 else "0"
            cuts.append(cut(number, profile, paint, "1", length, marked))
            number += 1
    for profile in (0, 1, 3, 4, 6, 8, 9, 11, 0, 2, 5, 7, 10, 1, 3, 4, 6, 8, 2, 0):
        paint = number % 2
        cuts.append(cut(number, profile, paint, "1", 800 + 91 * (number % 13), "0"))
        number += 1
    for profile in (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3):
        paint = 2 + number % 2
        marked = "1" if profile in (2, 9) else "0"
        cuts.append(cut(number, profile, paint, "2", 700 + 53 * (number % 17), marked))
        number += 1
    return cuts


def main(argv):
    if len(argv) != 2:
        print("usage: sample_cuts.py <out-file>", file=sys.stderr)
        return 2
    write_cuts_file(argv[1], sample_cuts(), "five")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
