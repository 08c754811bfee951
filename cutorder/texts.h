#pragma once
// The cut-order program's screen texts in code page 737, converted once from the
// UTF-8 of the source. Message-row texts are padded with blanks to the full row, so
// that each overwrites whatever the row showed before.

#include <string>
#include <string_view>

struct ScreenTexts {
  std::string progress_label;   // "Πρόοδος:", row 22 of the side panel
  std::string preparing;        // message row while the profile list is prepared
  std::string cuts_file_empty;  // message row when there is nothing to list
  std::string choose_profile;   // message row of the selection screen
  std::string menu_continue;    // side menu, position 1 (14 bytes)
  std::string menu_delete;      // side menu, position 2 (14 bytes)
  std::string menu_go_back;     // side menu, position 3 (14 bytes)
  std::string menu_key_help;    // message row while the side menu is open
  std::string rearranging;      // message row during the rearrangement
  std::string confirm_delete;   // message row asking for "+"
};

/// The texts, built on first use.
const ScreenTexts& screen_texts();

inline constexpr int kScreenColumns = 80;
/// The side panel's first column, and blanks that clear one of its rows (67 to 80).
inline constexpr int kPanelColumn = 67;
inline constexpr std::string_view kPanelBlanks = "              ";

/// Writes one of the full-row texts above on row 25, the message row, from column 1
/// and without a line end: a line end there would scroll the screen.
void show_message(std::string_view text);
