"""The profile list in a real terminal: the three list files byte for byte, the order
and the distinctness of the entries, the marked flags and their dot leaders, the cells
cut to width, and the screen that the preparation leaves to the selection."""

from cutorder_case import CutOrderCase
from cutorder_files import cut, group_cuts_file, profile_list, tag_of
from cutorder_screen import kBlankRow, kSelectMessage, padded, row_colours, row_text, text_of
from record_files import record_bytes
from screen_cells import LIGHT_GREEN, LIGHT_MAGENTA, YELLOW

A = ("P-100", "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ", "RAL90", "ΛΕΥΚΟ")
B = ("P-200", "ΦΥΛΛΟ ΠΟΡΤΑΣ", "AN-SIL", "ΑΣΗΜΙ")
C = ("P-300", "ΤΑΜΠΛΑΣ", "RAL70", "ΓΚΡΙ")


def varied(entry, index, text):
    changed = list(entry)
    changed[index] = text
    return tuple(changed)


class ListFiles(CutOrderCase):
    """proter04.tmp (the working group's cuts), proter05.tmp (the distinct entries) and
    proter06.tmp (the entries with their flags), and the page that shows them."""

    # (label, cuts, tags of the working group's cuts, entries listed, their flags)
    cases = (
        ("A, B, A gives A, B",
         [cut("a1", A), cut("b1", B), cut("a2", A)], ["a1", "b1", "a2"], [A, B], ["0", "0"]),
        ("other groups are never listed, nor do they mark",
         [cut("a1", A, group="7"), cut("x1", C, group="1"), cut("b1", B, group="7"),
          cut("x2", A, mark="5", group="1"), cut("x3", B, group="77")],
         ["a1", "b1"], [A, B], ["0", "0"]),
        ("a trailing blank makes another entry, in any of the four texts",
         [cut("a1", A), cut("a2", varied(A, 0, "P-100 ")), cut("a3", varied(A, 1, "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ ")),
          cut("a4", varied(A, 2, "RAL90 ")), cut("a5", varied(A, 3, "ΛΕΥΚΟ ")), cut("a6", A)],
         ["a1", "a2", "a3", "a4", "a5", "a6"],
         [A, varied(A, 0, "P-100 "), varied(A, 1, "ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ "), varied(A, 2, "RAL90 "),
          varied(A, 3, "ΛΕΥΚΟ ")], ["0"] * 5),
        ("the case of one letter makes another entry",
         [cut("a1", A, mark="1"), cut("a2", varied(A, 0, "p-100")), cut("a3", varied(A, 1, "ΚΑΣΑ ΠΑΡΑΘΥΡΟυ")),
          cut("a4", varied(A, 2, "Ral90"))],
         ["a1", "a2", "a3", "a4"],
         [A, varied(A, 0, "p-100"), varied(A, 1, "ΚΑΣΑ ΠΑΡΑΘΥΡΟυ"), varied(A, 2, "Ral90")],
         ["1", "0", "0", "0"]),
        ("equal codes, different descriptions",
         [cut("a1", A), cut("a2", varied(A, 1, "ΚΑΣΑ ΠΟΡΤΑΣ")), cut("a3", varied(A, 3, "ΜΑΥΡΟ"))],
         ["a1", "a2", "a3"], [A, varied(A, 1, "ΚΑΣΑ ΠΟΡΤΑΣ"), varied(A, 3, "ΜΑΥΡΟ")], ["0"] * 3),
        ("one cut gives one entry", [cut("a1", A, mark="3")], ["a1"], [A], ["1"]),
    )

    def test_list_files_and_page(self):
        for label, cuts, group_tags, entries, flags in self.cases:
            with self.subTest(label):
                inst = self.make_cut_installation(cuts)
                pane = self.start_selection(inst)
                by_tag = {tag_of(c): c for c in cuts}
                group = [by_tag[t] for t in group_tags]
                self.assertEqual(self.read_tmp(inst, "proter04.tmp"), group_cuts_file(group))
                self.assertEqual(self.read_tmp(inst, "proter05.tmp"),
                                 b"".join(record_bytes(e) for e in entries))
                self.assertEqual(self.read_tmp(inst, "proter06.tmp"), profile_list(cuts, flags))
                screen = pane.screen()
                shown = [row[:65] for row in screen[3:23]]
                want = [row_text(e, f == "1") for e, f in zip(entries, flags)]
                want += [kBlankRow] * (20 - len(want))
                self.assertEqual(shown, want, pane.dump())


class Marks(CutOrderCase):
    """An entry is marked when a cut of it has a mark value above zero, read as a number
    that the text begins with; a marked entry's cells are filled with dot leaders."""

    # (mark values of the entry's cuts, flag)
    cases = (
        (("0", "", "2"), "1"),
        (("0", "", "-1"), "0"),
        (("0.5",), "1"),
        ((" 3",), "1"),
        (("&H1",), "1"),
        (("1E2",), "1"),
        (("x1",), "0"),
        (("0", "-0.5", "0.0"), "0"),
    )

    def test_marked_flags_and_dot_leaders(self):
        cuts, entries, flags = [], [], []
        for n, (marks, flag) in enumerate(self.cases, 1):
            entry = (f"M{n}", f"ΣΗΜΑΔΙ {n}", f"K{n}", f"ΒΑΦΗ {n}")
            entries.append(entry)
            flags.append(flag)
            cuts += [cut(f"m{n}x{k}", entry, mark=m) for k, m in enumerate(marks)]
        # Texts longer than their cells, and empty texts, marked and unmarked.
        long_entry = ("ΚΩΔΙΚΟΣ-ΠΡΟΦΙΛ-20Χ", "ΠΕΡΙΓΡΑΦΗ ΠΡΟΦΙΛ ΤΡΙΑΝΤΑ ΧΑΡΑ", "RAL9016", "ΠΕΡΙΓΡΑΦΗ ΒΑΦΗΣ16")
        empty_marked = ("E-1", "", "", "ΧΩΡΙΣ ΚΩΔΙΚΟ")
        empty_unmarked = ("", "", "", "")
        for entry, mark, flag in ((long_entry, "1", "1"), (long_entry[:3] + ("ΑΛΛΗ",), "0", "0"),
                                  (empty_marked, "1", "1"), (empty_unmarked, "0", "0")):
            entries.append(entry)
            flags.append(flag)
            cuts.append(cut(f"t{len(entries)}", entry, mark=mark))

        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        self.assertEqual(self.read_tmp(inst, "proter04.tmp"), group_cuts_file(cuts),
                         "mark values are copied as read")
        self.assertEqual(self.read_tmp(inst, "proter06.tmp"), profile_list(cuts, flags))

        screen = pane.screen()
        for k, (entry, flag) in enumerate(zip(entries, flags)):
            with self.subTest(entry=entry, flag=flag):
                self.assertEqual(screen[3 + k][:65], row_text(entry, flag == "1"), pane.dump())
        long_row = screen[3 + len(self.cases)]
        self.assertEqual(long_row[0:15], "ΚΩΔΙΚΟΣ-ΠΡΟΦΙΛ-")
        self.assertEqual(long_row[16:43], "ΠΕΡΙΓΡΑΦΗ ΠΡΟΦΙΛ ΤΡΙΑΝΤΑ ΧΑ")
        self.assertEqual(long_row[44:50], "RAL901")
        self.assertEqual(long_row[51:65], "ΠΕΡΙΓΡΑΦΗ ΒΑΦΗ")
        empty_row = screen[3 + len(self.cases) + 2]
        self.assertEqual(empty_row[:65], "E-1" + "·" * 12 + "│" + "·" * 27 + "║" + "·" * 6
                         + "│" + "ΧΩΡΙΣ ΚΩΔΙΚΟ··")


class ScreenAfterPreparation(CutOrderCase):
    """The preparation leaves the progress display cleared and the selection's prompt
    in yellow on the message row; the list rows are light green, the first under the
    bar in light magenta."""

    def test_progress_cleared_and_prompt(self):
        # 12 cuts, 4 entries: the counter ran up to 12 + 12 + 4 = 28 before it was cleared.
        entries = [A, B, C, varied(C, 0, "P-400")]
        cuts = [cut(f"c{n}", entries[n % 4], mark=str(n % 2)) for n in range(12)]
        inst = self.make_cut_installation(cuts)
        pane = self.start_selection(inst)
        cells = pane.cells()
        for row in (22, 23):
            self.assertEqual(text_of(cells[row - 1])[66:80], " " * 14, pane.dump())
        self.assertEqual(text_of(cells[24]), padded(kSelectMessage), pane.dump())
        self.assertEqual(row_colours(cells[24], 1, 80), {YELLOW})
        self.assertEqual(row_colours(cells[3]), {LIGHT_MAGENTA})
        for row in range(5, 8):
            self.assertEqual(row_colours(cells[row - 1]), {LIGHT_GREEN}, f"row {row}")
        # Row 24 points at the table: arrows in the odd columns 1 to 65.
        separator = text_of(cells[23])
        self.assertEqual(separator, "↑─" * 32 + "↑┴" + "─" * 14, pane.dump())
