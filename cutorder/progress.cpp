#include "cutorder/progress.h"

#include <charconv>
#include <string_view>

#include "common/colours.h"
#include "common/console.h"
#include "common/frame.h"
#include "cutorder/texts.h"

namespace {
constexpr int kLabelRow = 22;
constexpr int kCounterRow = 23;
}  // namespace

void show_progress_label() {
  move_cursor(kLabelRow, kPanelColumn);
  put_text(screen_texts().progress_label, true);
}

void show_work_screen(std::string_view message) {
  draw_separator(kFocusMessageRow);
  zhroma("kitrino");
  show_message(message);
  show_progress_label();
  zhroma("prasino");
}

void ProgressCounter::raise() {
  ++count_;
  // Built on the stack: this runs for every cut of a large job.
  char text[24];
  text[0] = ' ';
  auto [end, ec] = std::to_chars(text + 1, text + sizeof text - 1, count_);
  (void)ec;  // 22 bytes hold every int64
  *end++ = ' ';
  move_cursor(kCounterRow, kPanelColumn);
  put_text(std::string_view(text, static_cast<std::size_t>(end - text)), true);
}

void clear_progress() {
  // The console sends the screen only now and then while work goes on; without this
  // the operator might never see the final count before it is blanked.
  present();
  move_cursor(kLabelRow, kPanelColumn);
  put_text(kPanelBlanks, true);
  move_cursor(kCounterRow, kPanelColumn);
  put_text(kPanelBlanks, true);
}
