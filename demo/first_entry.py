#!/usr/bin/env python3
"""Prints the profile entry of the first cut of a cuts file: the entry that the
cut-order program has put first.

    first_entry.py <cuts-file> [width]

Prints profile code, profile description and paint code (fields 11, 28 and 13 of the
first cut), decoded from code page 737, on one line of at most `width` characters
(default 80). The codes name the entry and always show; where the line would be too
long, the description loses whole words at its end, and "…" stands in their place, so
that a cut never looks like part of the entry. The paint description, the name of the
paint code, is left out.
"""

import itertools
import os
import sys

# suite_files.py, the suite's shared reader of record files, lies next to this script
# in a demo's tools folder, and in the source tree's tools/.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [_here, os.path.join(_here, os.pardir, "tools")]

from suite_files import FIELDS_PER_CUT, PAINT_CODE, PROFILE_CODE, PROFILE_DESC, FieldReader  # noqa: E402


def first_entry(path):
    """Profile code, profile description and paint code of the first cut, read as the
    programs read the file; None when it holds no whole cut."""
    with open(path, "rb") as f:
        cut = list(itertools.islice(FieldReader(f.read()).fields(), FIELDS_PER_CUT))
    if len(cut) < FIELDS_PER_CUT:
        return None
    return [cut[n - 1].decode("cp737") for n in (PROFILE_CODE, PROFILE_DESC, PAINT_CODE)]


def printable(text):
    """Control characters of the data must not reach the terminal."""
    return "".join(c if c.isprintable() else "?" for c in text)


def entry_line(code, description, paint, width):
    words = printable(description).split()
    code, paint = printable(code).strip(), printable(paint).strip()
    line = " ".join(filter(None, [code, *words, paint]))
    while len(line) > width and words:
        words.pop()
        line = " ".join(filter(None, [code, *words, "…", paint]))
    return line[:width]


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: first_entry.py <cuts-file> [width]", file=sys.stderr)
        return 2
    width = int(argv[2]) if len(argv) == 3 else 80
    entry = first_entry(argv[1])
    line = "(no whole cut in the cuts file)" if entry is None else entry_line(*entry, width)
    print(line[:width])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
