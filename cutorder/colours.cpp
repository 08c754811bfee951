#include "cutorder/colours.h"

#include <array>
#include <string>

#include "common/console/console.h"
#include "common/text/cp737.h"

namespace {

struct ColourWord {
  std::string_view word;
  int index;
};

// Tried in this order; the first exact match wins. The "0" forms are the dark
// halves of the pairs, except that "gri0" is the lighter of the two greys.
// clang-format off
constexpr std::array<ColourWord, 15> kColourWords = {{
    {"ble0", 1},     {"prasino0", 2}, {"galazio0", 3}, {"kokkino0", 4}, {"mov0", 5},
    {"portokali", 6}, {"gri0", 7},    {"gri", 8},      {"ble", 9},      {"prasino", 10},
    {"galazio", 11}, {"kokkino", 12}, {"mov", 13},     {"kitrino", 14}, {"lefko", 15},
}};
// clang-format on

// Background 8 shows as black on the text screen.
constexpr int kBackground = 8;

}  // namespace

void zhroma(std::string_view colour_word) {
  for (const auto& entry : kColourWords) {
    if (entry.word == colour_word) {
      set_colours(entry.index, kBackground);
      return;
    }
  }
  // Not fatal: the caller goes on writing over the cleared screen in the old colours.
  static const std::string kMessage = to_cp737("Λάθος 1 στο tirva/zhroma");
  clear_screen();
  put_text(kMessage, true);
}
