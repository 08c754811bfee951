"""The cut-order program's screen: its texts, the model of the whole screen as it should
look (ExpectedScreen, compared with a pane's cells cell by cell), the table rows that
show profile entries, and the readers of a pane's rows and colours (where the bar
stands, the side panel).

Screen coordinates are 1-based (row 1 at the top, column 1 at the left), as the
program counts them.
"""

from __future__ import annotations

from typing import Sequence

from record_files import to_bytes
from screen_cells import BLACK, DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_MAGENTA, YELLOW, ScreenCell, glyphs

# ---- Texts of the screens -------------------------------------------------------------

kPrepareMessage = "Προετοιμάζω το αρχείο. Περίμενε λίγο..."
kEmptyMessage = "Το αρχείο κοπών είναι άδειο. Δεν μπορείς να συνεχίσεις."
kSelectMessage = "Διάλεξε το προφίλ που θέλεις να κόψεις πρώτο."
kRearrangeMessage = "Αναδιατάσσω το αρχείο. Περίμενε λίγο..."
kDeletePrompt = "Πάτησε {+} για τη διαγραφή όλων των κοπών του προφίλ."
kMenuHelp = "Βελάκια : Πάνω - Κάτω     Enter : Επιλογή     Esc : Επιστροφή"
kMenuEntries = ("Συνέχεια      ", "Διαγραφή      ", "Επιστροφή     ")
kMenuLabel = "══►: Μενού"
kProgress = "Πρόοδος:"
kReportPrompt = "Hit any key to return to system"

kDot = "·"  # CP737 byte 250: the dot leader of a marked entry
kCellColumns = (1, 17, 45, 52)
kCellWidths = (15, 27, 6, 14)
kBlankRow = " " * 15 + "│" + " " * 27 + "║" + " " * 6 + "│" + " " * 14
kTableWidth = 65


def padded(text: str, width: int = 80) -> str:
    return text.ljust(width)


def row_text(entry: Sequence[str | bytes], marked: bool = False) -> str:
    """Columns 1 to 65 of the table row that shows `entry`: each text cut to its cell,
    the rest of the cell dots (marked) or blanks."""
    filler = kDot if marked else " "
    cells = []
    for text, width in zip(entry, kCellWidths):
        data = text if isinstance(text, bytes) else text.encode("cp737")
        cells.append(data[:width].decode("cp737").ljust(width, filler))
    return cells[0] + "│" + cells[1] + "║" + cells[2] + "│" + cells[3]


def table_rows(entries, marked: Sequence[bool] | None = None) -> list[str]:
    """The 20 list rows (4 to 23) showing `entries` from row 4, blank rows after them."""
    marked = marked or [False] * len(entries)
    rows = [row_text(e, m) for e, m in zip(entries, marked)]
    return rows + [kBlankRow] * (20 - len(rows))


# ---- The screen, as it should look ----------------------------------------------------


class ExpectedScreen:
    """A model of what the cut-order program's screen should show: per cell a character
    and a VGA foreground (None where only the blank counts). Starts as the frame with
    an empty table, as every screen of the program has it after the list preparation;
    the selection screen's contents are added with the methods below."""

    def __init__(self, rows: int = 25, columns: int = 80):
        self.grid: list[list[tuple[str, int | None]]] = [[(" ", None)] * columns for _ in range(rows)]
        self._frame()

    def put(self, row: int, column: int, text: str, fg: int) -> None:
        for i, char in enumerate(text):
            self.grid[row - 1][column - 1 + i] = (char, fg)

    def separator(self, focus: int) -> None:
        self.put(24, 1, "─" * 65 + "┴" + "─" * 14, LIGHT_BLUE)
        columns = {1: range(1, 66, 2), 2: range(67, 80, 2), 3: range(1, 80, 2)}.get(focus, ())
        for column in columns:
            self.put(24, column, "↑" if focus in (1, 2) else "↓", YELLOW)

    def _frame(self) -> None:
        self.separator(1)
        self.put(1, 66, "│", LIGHT_BLUE)
        self.put(2, 66, "╪" + "═" * 14, LIGHT_BLUE)
        for row in range(3, 24):
            self.put(row, 1, " " * 65 + "│" + " " * 14, LIGHT_BLUE)
        self.put(4, 67, "═" * 14, LIGHT_BLUE)
        self.put(1, 1, "Κωδικός        │Περιγραφή                  ║Κωδικ.│Περιγραφή     ", YELLOW)
        self.put(2, 1, "προφίλ         │προφίλ                     ║βαφής │βαφής         ", YELLOW)
        self.put(3, 1, "═══════════════╪═══════════════════════════╬══════╪══════════════", YELLOW)
        self.put(5, 67, "══►: Μενού", YELLOW)
        self.put(6, 67, "Συνέχεια      ", DARK_GREY)
        self.put(7, 67, "Διαγραφή      ", DARK_GREY)
        self.put(8, 67, "Επιστροφή     ", DARK_GREY)
        self.put(1, 67, "Tirva - P3    ", LIGHT_GREEN)
        self.put(3, 67, "Αυτόματο      ", LIGHT_GREEN)
        self.clear_table()

    def clear_table(self) -> None:
        for row in range(4, 24):
            self.put(row, 1, kBlankRow, LIGHT_GREEN)

    def message(self, text: str, fg: int) -> None:
        """The message row: the text padded with blanks to 80 characters."""
        self.put(25, 1, text.ljust(80), fg)

    def entries(self, entries: Sequence[tuple[bytes, bytes, bytes, bytes, bytes]]) -> None:
        """A page of the profile list on rows 4 on: each entry's four texts cut to their
        cells, dot leaders behind the texts of a marked entry (flag exactly "1")."""
        for k, entry in enumerate(entries):
            row = 4 + k
            texts, flag = entry[:4], entry[4]
            for column, width, text in zip(kCellColumns, kCellWidths, texts):
                if flag == b"1":
                    self.put(row, column, "·" * width, LIGHT_GREEN)
                self.put(row, column, glyphs(to_bytes(text)[:width]), LIGHT_GREEN)

    def highlight(self, row: int, first: int = 1, last: int = 65) -> None:
        for column in range(first, last + 1):
            self.grid[row - 1][column - 1] = (self.grid[row - 1][column - 1][0], LIGHT_MAGENTA)

    def selection(self, entries) -> "ExpectedScreen":
        """The selection screen waiting for a key on the first page: the prompt, the
        page and the bar on row 4."""
        self.message(kSelectMessage, YELLOW)
        self.entries(entries[:20])
        self.highlight(4)
        return self

    def differences(self, cells: list[list[ScreenCell]], background: int = BLACK,
                    limit: int = 30) -> list[str]:
        """Where the shown cells differ from the model: the character everywhere, the
        background everywhere, the foreground wherever a character is not a blank."""
        out = []
        for r, (want_row, got_row) in enumerate(zip(self.grid, cells), 1):
            for c, ((char, fg), got) in enumerate(zip(want_row, got_row), 1):
                problems = []
                if got.char != char:
                    problems.append(f"char {got.char!r} (want {char!r})")
                if got.bg_vga != background:
                    problems.append(f"bg {got.bg} (want VGA {background})")
                if char != " " and fg is not None and got.fg_vga != fg:
                    problems.append(f"fg {got.fg} (want VGA {fg})")
                if problems:
                    out.append(f"row {r} col {c}: " + ", ".join(problems))
        if len(out) > limit:
            out = out[:limit] + [f"... and {len(out) - limit} more"]
        return out


def selection_shown(cells: list[list[ScreenCell]]) -> bool:
    """The selection screen waits for a key: its prompt stands on row 25 and the bar
    (light magenta) on row 4."""
    prompt = "".join(c.char for c in cells[24])
    return prompt.startswith(kSelectMessage) and cells[3][0].fg_vga == LIGHT_MAGENTA


# ---- Reading the screen ---------------------------------------------------------------


def text_of(cells_row) -> str:
    return "".join(c.char for c in cells_row)


def row_colours(cells_row, first: int = 1, last: int = kTableWidth) -> set:
    """The foreground palette indices of the characters (not the blanks) shown in
    columns first..last of a row; a blank shows no colour."""
    return {c.fg_vga for c in cells_row[first - 1:last] if c.char != " "}


def bar_rows(cells) -> list[int]:
    """The table rows (4 to 23) whose 65 columns show light magenta throughout."""
    return [r for r in range(4, 24) if row_colours(cells[r - 1]) == {LIGHT_MAGENTA}]


def table(screen) -> list[str]:
    """Columns 1 to 65 of the 20 list rows of screen text rows."""
    return [row[:kTableWidth] for row in screen[3:23]]


def side_panel(cells, row: int) -> str:
    return text_of(cells[row - 1])[66:80]
