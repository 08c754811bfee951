#pragma once
// The progress display of the side panel: the label "Πρόοδος:" at row 22 and the
// counter at row 23, both from column 67, cleared with 14 blanks when the work ends.

#include <cstdint>
#include <string_view>

/// Writes the label at row 22, column 67, with a line end, in the current colour.
void show_progress_label();

/// The screen at the start of a step that works on its own, with no key to wait for:
/// row 24's markers point at the message row, `message` (a full row) stands there in
/// "kitrino", and so does the label; then "prasino" for everything that follows.
void show_work_screen(std::string_view message);

/// Counts the reads of a file being worked on and shows the count: " <count> " with a
/// line end at row 23, column 67. The count goes to the screen when a frame is due
/// (frame_due), so every frame that is sent shows the count of its moment; the last
/// count is written by clear_progress, or, when the work stops with an error, as the
/// counter goes, so that the report stands beside it.
class ProgressCounter {
 public:
  ProgressCounter();
  ~ProgressCounter();
  ProgressCounter(const ProgressCounter&) = delete;
  ProgressCounter& operator=(const ProgressCounter&) = delete;

  /// Raises the count by 1, and shows it if a frame is due.
  void raise() {
    if (++count_ < next_look_) return;
    // While frames are not due, the console is asked at every kStride-th count only: a
    // frame then goes out some microseconds later, still with the count of its moment.
    const bool due = frame_due_now();
    next_look_ = count_ + (due ? 1 : kStride);
    if (due) show();
  }
  std::int64_t count() const { return count_; }
  /// Shows the count unless the screen shows it already.
  void show_last();

 private:
  static bool frame_due_now();
  void show();

  static constexpr std::int64_t kStride = 16;

  std::int64_t count_ = 0;
  std::int64_t shown_ = 0;
  std::int64_t next_look_ = 0;
  int exceptions_at_start_;
};

/// Shows the last count of the counter under way (if any), presents the screen, so the
/// last count is seen, and blanks rows 22 and 23 from column 67, each with a line end.
void clear_progress();
