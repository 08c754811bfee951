#include "cutorder/progress.h"

#include <charconv>
#include <exception>
#include <string_view>

#include "common/console/console.h"
#include "cutorder/colours.h"
#include "cutorder/frame.h"
#include "cutorder/texts.h"

namespace {
constexpr int kLabelRow = 22;
constexpr int kCounterRow = 23;

// The counter whose count clear_progress shows last: one at a time, for one step.
ProgressCounter* g_counter_under_way = nullptr;

// A frame that the console sends while no count comes (a long read of one cut) shows
// the count as it stands, not the one of the last frame.
void show_count_in_frame() {
  if (g_counter_under_way != nullptr) g_counter_under_way->show_last();
}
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

ProgressCounter::ProgressCounter() : exceptions_at_start_(std::uncaught_exceptions()) {
  g_counter_under_way = this;
  set_frame_preparation(show_count_in_frame);
}

ProgressCounter::~ProgressCounter() {
  if (g_counter_under_way == this) {
    g_counter_under_way = nullptr;
    set_frame_preparation(nullptr);
  }
  // Work that stops with an error or a break: the report comes on the screen as it
  // stands, which holds the count of the read that stopped, as it always did. Nothing
  // may leave a destructor while the error is on its way out.
  if (std::uncaught_exceptions() > exceptions_at_start_) {
    try {
      show_last();
    } catch (...) {
    }
  }
}

// Out of line, so that raise() stays a few instructions where it is inlined.
bool ProgressCounter::frame_due_now() { return frame_due(); }

void ProgressCounter::show_last() {
  if (shown_ != count_) show();
}

void ProgressCounter::show() {
  shown_ = count_;
  // Built on the stack: this runs for every frame of a large job.
  char text[24];
  text[0] = ' ';
  auto [end, ec] = std::to_chars(text + 1, text + sizeof text - 1, count_);
  (void)ec;  // 22 bytes hold every int64
  *end++ = ' ';
  move_cursor(kCounterRow, kPanelColumn);
  put_text(std::string_view(text, static_cast<std::size_t>(end - text)), true);
}

void clear_progress() {
  if (g_counter_under_way != nullptr) g_counter_under_way->show_last();
  // The console sends the screen only now and then while work goes on; without this
  // the operator might never see the final count before it is blanked.
  present();
  move_cursor(kLabelRow, kPanelColumn);
  put_text(kPanelBlanks, true);
  move_cursor(kCounterRow, kPanelColumn);
  put_text(kPanelBlanks, true);
}
