#pragma once
// The fixed parts of the cut-order program's one screen layout.

/// Headings, side panel, vertical line, separator row and empty table; colour "prasino".
void draw_frame();
/// Blanks the 20 list rows (4 to 23, columns 1 to 65); colour "prasino".
void clear_table();

/// Row 24's line with arrow markers pointing at where the program works now.
enum Focus { kFocusTable = 1, kFocusSidePanel = 2, kFocusMessageRow = 3 };
void draw_separator(int focus);
