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

import sys

FIELDS_PER_CUT = 33


def fields(data):
    """The fields of a record file, read as the programs read them: data ends at a 1Ah
    byte; a quoted field runs to the next quote, an unquoted one to the next comma or
    CR and loses its blanks at both ends."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    pos, size = 0, len(data)
    while True:
        while pos < size and data[pos] == 0x20:
            pos += 1
        if pos >= size:
            return
        if data[pos] == 0x22:
            close = data.find(b'"', pos + 1)
            close = size if close < 0 else close
            value, pos = data[pos + 1:close], close + 1
            while pos < size and data[pos] == 0x20:
                pos += 1
            if pos < size and data[pos] == 0x2C:
                pos += 1
            elif pos < size and data[pos] == 0x0D:
                pos += 2 if data[pos + 1:pos + 2] == b"\n" else 1
        else:
            stop = size
            for separator in (b",", b"\r"):
                found = data.find(separator, pos)
                if 0 <= found < stop:
                    stop = found
            value = data[pos:stop].replace(b"\n", b"").lstrip(b" \t").rstrip(b" ")
            pos = stop + 1
            if stop < size and data[stop] == 0x0D and data[pos:pos + 1] == b"\n":
                pos += 1
        yield value.replace(b"\x00", b"")


def first_entry(path):
    cut = []
    with open(path, "rb") as f:
        for value in fields(f.read()):
            cut.append(value)
            if len(cut) == FIELDS_PER_CUT:
                break
    if len(cut) < FIELDS_PER_CUT:
        return None
    return [cut[n - 1].decode("cp737") for n in (11, 28, 13)]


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
