/*
 * Converts the screen texts to code page 737 on first use, keeps them for the rest of the run, and
 * writes the message row.
 */
#include "cutorder/texts.h"

#include "common/console/console.h"
#include "common/text/cp737.h"

namespace {

std::string padded_row(std::string_view utf8) {
  std::string text = to_cp737(utf8);
  // Padding follows the conversion because size counts bytes: a Greek letter takes two in UTF-8
  // but one in code page 737. Longer texts are not cut.
  if (text.size() < static_cast<std::size_t>(kScreenColumns)) text.resize(kScreenColumns, ' ');
  return text;
}

ScreenTexts build_texts() {
  ScreenTexts t;
  t.progress_label = to_cp737("Πρόοδος:");
  t.preparing = padded_row("Προετοιμάζω το αρχείο. Περίμενε λίγο...");
  t.cuts_file_empty = padded_row("Το αρχείο κοπών είναι άδειο. Δεν μπορείς να συνεχίσεις.");
  t.choose_profile = padded_row("Διάλεξε το προφίλ που θέλεις να κόψεις πρώτο.");
  // Blanks fill each entry to 14 bytes, so the bar covers columns 67 to 80.
  t.menu_continue = to_cp737("Συνέχεια      ");
  t.menu_delete = to_cp737("Διαγραφή      ");
  t.menu_go_back = to_cp737("Επιστροφή     ");
  t.menu_key_help = padded_row("Βελάκια : Πάνω - Κάτω     Enter : Επιλογή     Esc : Επιστροφή");
  t.rearranging = padded_row("Αναδιατάσσω το αρχείο. Περίμενε λίγο...");
  t.confirm_delete = padded_row("Πάτησε {+} για τη διαγραφή όλων των κοπών του προφίλ.");
  return t;
}

}  // namespace

void show_message(std::string_view text) {
  move_cursor(25, 1);
  put_text(text, false);
}

const ScreenTexts& screen_texts() {
  static const ScreenTexts texts = build_texts();
  return texts;
}
