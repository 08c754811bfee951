#pragma once
// The profile selection screen: the profile list page by page in the table, a
// highlight bar, and the side menu for the highlighted entry.

#include <cstdint>

#include "cutorder/cuts.h"

/// Results of choose_row other than a position (1 or more).
inline constexpr int kChooseLeave = -1;     // Esc or "*"
inline constexpr int kChooseNextPage = -3;  // page down or "3"
/// The right arrow or "6" gives kChooseMenuBase - position (-11, -12, ...).
inline constexpr int kChooseMenuBase = -10;

/// The highlight bar over rows `first_row` to `last_row` of the block of columns
/// `first_column` to `last_column`. The bar starts on the first row and wraps at both
/// ends; each highlighted row is read back from the screen and rewritten in "mov", and
/// written back in "prasino" when the bar leaves it. Returns the position of the row
/// (from 1) on Enter, or one of the results above; beeps at any other key.
int choose_row(int first_column, int last_column, int first_row, int last_row);

/// Side menu positions.
inline constexpr int kMenuContinue = 1;
inline constexpr int kMenuDelete = 2;
inline constexpr int kMenuGoBack = 3;

/// Blanks the side panel below row 4, shows the three entries and the key help, and
/// gives the result of choose_row over them.
int side_menu();

/// Shows the profile list and returns the chosen position (1 or more) once an entry is
/// chosen, by Enter or through the side menu's "Συνέχεια". Every other way out starts
/// another program and does not return: Esc starts root + "morvissa.exe"; the side
/// menu's delete removes the entry's cuts and restarts; any other menu result starts
/// root + "talvenor.exe".
std::int64_t select_profile(const Installation& installation);
