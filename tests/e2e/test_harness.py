"""The harness's own readers, which the other end-to-end tests trust to check files and
screens: the record-file field reader and the parser of tmux's coloured captures."""

import os
import tempfile
import unittest

from record_files import (FieldReader, cuts_bytes, make_cut, read_record_file, record_bytes,
                          split_cuts)
from screen_cells import parse_cells


def fields_of(data: bytes) -> list[bytes]:
    reader = FieldReader(data)
    out = []
    while not reader.at_end():
        out.append(reader.read_field())
    return out


class FieldReaderRules(unittest.TestCase):
    def test_fields(self):
        cases = (
            (b'"A","BC",""\r\n', [b"A", b"BC", b""]),
            (b"", []),
            (b"  ab  ,", [b"ab"]),
            (b'"  ab  ",', [b"  ab  "]),
            (b'"a,b\r\nc"\r\n', [b"a,b\r\nc"]),
            # A quote inside a text ends it; the rest is the next field.
            (b'"a"b,c\r\n', [b"a", b"b", b"c"]),
            # An empty line after the last record is one more, empty, field.
            (b'"x"\r\n\r\n', [b"x", b""]),
            (b'"a"\r\n\x1a"b"\r\n', [b"a"]),
            (b'"last"', [b"last"]),
            (b'"open', [b"open"]),
            (b'"a\x00b"', [b"ab"]),
            # An LF without a CR is no line end: dropped inside an unquoted field, left
            # after a closing quote for the next field, which drops it.
            (b"a\nb,c", [b"ab", b"c"]),
            (b'"a"\n"b"', [b"a", b"b"]),
            (b"a\n\rb,c", [b"ab", b"c"]),
            (b"\t x ,", [b"x"]),
            (b'a"b,c', [b'a"b', b"c"]),
            (b'\t"q" z,', [b"q"]),
            (b'"lumora",  1  ,"x"\r\n', [b"lumora", b"1", b"x"]),
        )
        for data, expected in cases:
            with self.subTest(data=data):
                self.assertEqual(fields_of(data), expected)

    def test_past_the_end(self):
        with self.assertRaises(EOFError):
            FieldReader(b"   ").read_field()

    def test_cuts_in_every_layout_read_alike(self):
        cuts = [make_cut("P-1", "ΚΑΣΑ", tag="a"), make_cut("P-2", "ΦΥΛΛΟ", mark="1", tag="b")]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "alakopa.dat")
            for layout in ("five", "one", "line"):
                with self.subTest(layout=layout):
                    data = cuts_bytes(cuts, layout)
                    self.assertEqual(data.count(b"\r\n"), {"five": 10, "one": 66, "line": 2}[layout])
                    with open(path, "wb") as f:
                        f.write(data)
                    self.assertEqual(split_cuts(read_record_file(path)), cuts)
        self.assertEqual(record_bytes(["A", "BC", ""]), b'"A","BC",""\r\n')


class CapturedColours(unittest.TestCase):
    def test_sgr_to_vga(self):
        # (SGR parameters, VGA foreground, VGA background)
        cases = (
            ("34;40", 1, 0),            # VGA 1 blue is ANSI 4
            ("31;44", 4, 1),            # and VGA 4 red is ANSI 1
            ("33;46", 6, 3),
            ("37;47", 7, 7),
            ("90;100", 8, 8),
            ("94;40", 9, 0),
            ("92;40", 10, 0),
            ("93;40", 14, 0),
            ("95;40", 13, 0),
            ("97;40", 15, 0),
            ("38;5;12;48;5;0", 9, 0),
            ("38;2;255;255;85;48;2;0;0;0", 14, 0),
            ("38;2;85;85;255;48;2;0;0;0", 9, 0),
            ("38;2;168;168;168;48;2;0;0;168", 7, 1),   # 6-bit DAC values scaled by 4
            ("38;2;40;40;40", None, None),       # no palette colour
            ("39;49", None, None),
        )
        for sgr, fg, bg in cases:
            with self.subTest(sgr=sgr):
                cell = parse_cells(f"\x1b[{sgr}mX", 1, 2)[0][0]
                self.assertEqual((cell.char, cell.fg_vga, cell.bg_vga), ("X", fg, bg))

    def test_state_runs_on_across_lines_and_resets(self):
        text = "\x1b[93m\x1b[40mAB\nC\x1b[0mD\x1b[1;95mE"
        grid = parse_cells(text, 3, 6)
        self.assertEqual([c.char for c in grid[0][:3]], ["A", "B", " "])
        self.assertEqual(grid[1][0].fg_vga, 14, "the colour runs on into the next line")
        self.assertEqual(grid[1][1].fg_vga, None, "0 resets")
        self.assertEqual((grid[1][2].fg_vga, grid[1][2].bold), (13, True))
        self.assertEqual(grid[2], [grid[2][0]] * 6, "a missing row is blank")


if __name__ == "__main__":
    unittest.main()
