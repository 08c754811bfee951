"""Record files and cuts as the tests write and read them: the suite's own writer and
reader (tools/suite_files.py, shared with the demo and the benchmarks), and make_cut,
the tests' cut whose every field tells where it came from.

Texts in files are CP737 bytes; `str` arguments are encoded with 'cp737'.
"""

from __future__ import annotations

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tools"))

from suite_files import (CUT_LAYOUTS, FIELDS_PER_CUT, GROUP, MARK, PAINT_CODE, PAINT_DESC,  # noqa: E402
                         PROFILE_CODE, PROFILE_DESC, FieldReader, cut_bytes, cuts_bytes, entry_of,
                         read_record_file, record_bytes, records_bytes, split_cuts, to_bytes,
                         write_record_file)

__all__ = ["CUT_LAYOUTS", "FIELDS_PER_CUT", "GROUP", "MARK", "PAINT_CODE", "PAINT_DESC", "PROFILE_CODE",
           "PROFILE_DESC", "FieldReader", "cut_bytes", "cuts_bytes", "entry_of", "make_cut",
           "read_record_file", "record_bytes", "records_bytes", "split_cuts", "to_bytes",
           "write_record_file"]


def make_cut(profile_code: str | bytes = "P-100", profile_desc: str | bytes = "ΠΡΟΦΙΛ",
             paint_code: str | bytes = "RAL", paint_desc: str | bytes = "ΒΑΦΗ",
             mark: str | bytes = "0", group: str | bytes = "1",
             fields: dict[int, str | bytes] | None = None, tag: str = "c") -> list[bytes]:
    """A cut: 33 CP737 fields. The named fields as given; every other field n reads
    "<tag>.<n>" unless `fields` ({number: value}) says otherwise, so that a cut can be
    recognised wherever it ends up."""
    cut = [to_bytes(f"{tag}.{n}") for n in range(1, FIELDS_PER_CUT + 1)]
    for number, value in ((PROFILE_CODE, profile_code), (PROFILE_DESC, profile_desc),
                          (PAINT_CODE, paint_code), (PAINT_DESC, paint_desc),
                          (MARK, mark), (GROUP, group), *(fields or {}).items()):
        cut[number - 1] = to_bytes(value)
    return cut
