#!/usr/bin/env python3
"""The suite's data files as the programs write them, for every script that lays out an
installation: the end-to-end tests, the demo and the benchmarks.

  record files   every field in double quotes, commas between, CR LF at the end of a
                 record, no escaping; texts are CP737 bytes (`str` is encoded).
  cuts files     33 fields a cut, in one of the line groupings the suite writes.
  reading        FieldReader reads a record file by the programs' own rules, so that a
                 script sees a file as the programs will.
  installations  the root's folders, path.dat in the work folder, parambas.dat.

Python standard library only, and nothing to install: a user puts this folder on
sys.path (the demo copies this file next to its own scripts). The demo's shell scripts
use the command line:

    suite_files.py installation ROOT WORK ROOT_TEXT   the root's eight folders and
                                                     WORK/path.dat naming ROOT_TEXT
    suite_files.py records FILE COUNT FIELD...       a record file of COUNT fields a record

On the command line a field is taken as the bytes it was given (a host path stays as it
is spelled), not encoded to CP737.
"""

from __future__ import annotations

import os
import sys
from typing import Iterable, Sequence

Text = str | bytes

# ---- Record files -----------------------------------------------------------------------


def to_bytes(text: Text) -> bytes:
    """A text as CP737 bytes (bytes pass unchanged)."""
    return text if isinstance(text, bytes) else text.encode("cp737")


def record_bytes(fields: Iterable[Text]) -> bytes:
    """One record as the programs write it: every field in double quotes, commas
    between, CR LF at the end; no escaping of anything."""
    return b",".join(b'"' + to_bytes(f) + b'"' for f in fields) + b"\r\n"


def records_bytes(records: Iterable[Iterable[Text]]) -> bytes:
    return b"".join(record_bytes(r) for r in records)


def write_record_file(path: str, records: Iterable[Iterable[Text]] | bytes) -> None:
    """Writes `records` (each a sequence of fields) in the record format, or raw bytes."""
    data = records if isinstance(records, bytes) else records_bytes(records)
    with open(path, "wb") as f:
        f.write(data)


# ---- Cuts -------------------------------------------------------------------------------

FIELDS_PER_CUT = 33
# Field numbers of a cut, counted from 1: the fields the cut-order program reads; the
# others are the cutting program's and are carried through.
PROFILE_CODE, PAINT_CODE, PAINT_DESC, PROFILE_DESC, MARK, GROUP = 11, 13, 14, 28, 30, 33
# The line groupings a cut is written in: 'five' (7, 7, 7, 7 and 5 fields a line) as the
# cutting program leaves it, 'one' field a line as the cut-order program writes the
# cuts file after a rearrangement, or the whole cut on one 'line'.
CUT_LAYOUTS = {"five": (7, 7, 7, 7, 5), "one": (1,) * FIELDS_PER_CUT, "line": (FIELDS_PER_CUT,)}


def cut_bytes(cut: Sequence[Text], layout: str = "five") -> bytes:
    """One cut in the record format, grouped into lines by `layout`."""
    assert len(cut) == FIELDS_PER_CUT, f"a cut has {FIELDS_PER_CUT} fields, not {len(cut)}"
    out = []
    start = 0
    for width in CUT_LAYOUTS[layout]:
        out.append(record_bytes(cut[start:start + width]))
        start += width
    return b"".join(out)


def cuts_bytes(cuts: Iterable[Sequence[Text]], layout: str = "five") -> bytes:
    """Cuts in the record format, each grouped into lines by `layout`."""
    return b"".join(cut_bytes(cut, layout) for cut in cuts)


def write_cuts_file(path: str, cuts: Iterable[Sequence[Text]], layout: str = "five",
                    cuts_per_write: int = 4096) -> None:
    """Writes the cuts into `path`, a few thousand at a time, so that a file of a
    million cuts never has to be held in memory whole."""
    with open(path, "wb") as f:
        chunk = []
        for cut in cuts:
            chunk.append(cut_bytes(cut, layout))
            if len(chunk) >= cuts_per_write:
                f.write(b"".join(chunk))
                chunk.clear()
        f.write(b"".join(chunk))


def entry_of(cut: Sequence[bytes]) -> tuple[bytes, bytes, bytes, bytes]:
    """The profile entry of a cut: profile code, profile description, paint code, paint
    description, in this order."""
    return (cut[PROFILE_CODE - 1], cut[PROFILE_DESC - 1], cut[PAINT_CODE - 1], cut[PAINT_DESC - 1])


def split_cuts(fields: Sequence[bytes]) -> list[list[bytes]]:
    """Fields read from a cuts file, 33 to a cut."""
    assert len(fields) % FIELDS_PER_CUT == 0, f"{len(fields)} fields are no whole number of cuts"
    return [list(fields[i:i + FIELDS_PER_CUT]) for i in range(0, len(fields), FIELDS_PER_CUT)]


# ---- Reading ----------------------------------------------------------------------------


class FieldReader:
    """Reads a record file one field at a time, by the rules of the programs' read_field:
    data ends at the end of the file or at the first 1Ah byte; quoted fields run to the
    next quote (commas and line ends inside belong to them); unquoted ones to the next
    comma or CR, trimmed."""

    def __init__(self, data: bytes):
        end = data.find(b"\x1a")
        self.data = data if end < 0 else data[:end]
        self.pos = 0

    def at_end(self) -> bool:
        return self.pos >= len(self.data)

    def _skip_blanks(self) -> None:
        while self.pos < len(self.data) and self.data[self.pos] == 0x20:
            self.pos += 1

    def _consume_line_end(self) -> None:
        # A CR ends a field together with an LF that directly follows it.
        self.pos += 1
        if self.pos < len(self.data) and self.data[self.pos] == 0x0A:
            self.pos += 1

    def read_field(self) -> bytes:
        data = self.data
        self._skip_blanks()
        if self.at_end():
            raise EOFError("Input past end of file")
        if data[self.pos] == 0x22:
            close = data.find(b'"', self.pos + 1)
            if close < 0:
                value, self.pos = data[self.pos + 1:], len(data)
            else:
                value, self.pos = data[self.pos + 1:close], close + 1
            self._skip_blanks()
            if self.pos < len(data):
                if data[self.pos] == 0x2C:
                    self.pos += 1
                elif data[self.pos] == 0x0D:
                    self._consume_line_end()
            return value.replace(b"\x00", b"")
        value = bytearray()
        after_lf = False
        while self.pos < len(data):
            byte = data[self.pos]
            if byte == 0x2C:
                self.pos += 1
                break
            if byte == 0x0D and not after_lf:
                self._consume_line_end()
                break
            self.pos += 1
            if byte == 0x0A:
                after_lf = True
                continue
            if byte == 0x0D:  # directly after a dropped LF: dropped too
                after_lf = False
                continue
            after_lf = False
            if byte != 0x00:
                value.append(byte)
        text = bytes(value).lstrip(b" \t").rstrip(b" ")
        if text.startswith(b'"'):
            close = text.find(b'"', 1)
            text = text[1:] if close < 0 else text[1:close]
        return text

    def fields(self) -> Iterable[bytes]:
        """The fields from here to the end, one at a time."""
        while not self.at_end():
            yield self.read_field()


def read_record_file(path: str) -> list[bytes]:
    """Every field of a record file, in order (whatever its lines)."""
    with open(path, "rb") as f:
        return list(FieldReader(f.read()).fields())


# ---- Installations ----------------------------------------------------------------------

# The folders of an installation root, as the suite's setup makes them.
FOLDERS = ("_dat", "_bak", "_tmp", "_txt", "_dwg", "_vel", "_man", "_bat")


class InstallationFiles:
    """Where an installation's files lie and how they are written: the root (a host
    folder), the work folder (the programs' current folder, where path.dat lies) and
    the root as path.dat names it (`root_text`: "C:\\SUITE\\" with a drive mapping, or a
    host path). capitals=True spells the folders and the files written through this
    class in capitals (_DAT\\ALAKOPA.DAT, PARAMBAS.DAT)."""

    def __init__(self, root: str, work: str, root_text: Text, capitals: bool = False):
        self.root, self.work, self.root_text, self.capitals = root, work, root_text, capitals

    def lay_out(self, folders: Sequence[str] = FOLDERS, path_dat: bool = True) -> None:
        """The work folder, the root with `folders` and, unless path_dat=False, path.dat."""
        os.makedirs(self.work, exist_ok=True)
        os.makedirs(self.root, exist_ok=True)
        for folder in folders:
            os.makedirs(self.folder(folder), exist_ok=True)
        if path_dat:
            self.write_path_dat()

    def name(self, name: str) -> str:
        """A file or folder name in this installation's spelling."""
        return name.upper() if self.capitals else name

    def folder(self, folder: str) -> str:
        """The host path of an installation folder ("_dat", "_tmp", ...)."""
        return os.path.join(self.root, self.name(folder))

    @property
    def dat(self) -> str:
        return self.folder("_dat")

    @property
    def tmp(self) -> str:
        return self.folder("_tmp")

    @property
    def cuts_path(self) -> str:
        return os.path.join(self.dat, self.name("alakopa.dat"))

    @property
    def parambas_path(self) -> str:
        return os.path.join(self.dat, self.name("parambas.dat"))

    def write_path_dat(self, data: bytes | None = None) -> None:
        """path.dat in the work folder: the root as one quoted field, or raw bytes."""
        write_record_file(os.path.join(self.work, "path.dat"),
                          data if data is not None else [[self.root_text]])

    def write_parambas(self, records: Iterable[Iterable[Text]] | bytes) -> None:
        """_dat/parambas.dat: records of (name, value, remark), or raw bytes."""
        write_record_file(self.parambas_path, records)

    def write_cuts(self, cuts: Iterable[Sequence[Text]] | bytes, layout: str = "five") -> bytes:
        """The cuts file _dat/alakopa.dat; returns the bytes written."""
        data = cuts if isinstance(cuts, bytes) else cuts_bytes(cuts, layout)
        with open(self.cuts_path, "wb") as f:
            f.write(data)
        return data


# ---- Command line -----------------------------------------------------------------------

_USAGE = ("usage: suite_files.py installation ROOT WORK ROOT_TEXT\n"
          "       suite_files.py records FILE COUNT FIELD...")


def main(argv: Sequence[str]) -> int:
    if len(argv) == 5 and argv[1] == "installation":
        root, work, root_text = argv[2:]
        InstallationFiles(root, work, os.fsencode(root_text)).lay_out()
        return 0
    if len(argv) >= 4 and argv[1] == "records" and argv[3].isdigit() and int(argv[3]) > 0:
        count = int(argv[3])
        fields = [os.fsencode(field) for field in argv[4:]]
        if len(fields) % count == 0:
            write_record_file(argv[2], [fields[i:i + count] for i in range(0, len(fields), count)])
            return 0
    print(_USAGE, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
