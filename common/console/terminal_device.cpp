// The console on a real terminal: the screen model rendered to /dev/tty, keys decoded
// from it. Output operations only change the model; the terminal gets a frame at most
// about 30 times a second, and always before the program waits or leaves.

#include "common/console/terminal_device.h"

#include <time.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>

#include "common/console/console_device.h"
#include "common/console/console_state.h"
#include "common/console/cursor_report.h"
#include "common/console/palette.h"
#include "common/console/render.h"
#include "common/console/terminal.h"
#include "common/host/fatal_signals.h"
#include "common/host/signals.h"
#include "common/text/charset_glyphs.h"
#include "common/text/cp737.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFrameInterval{33};
// How long the start waits for the terminal's cursor position report. A terminal
// answers within a few milliseconds, also over a network; one that does not answer at
// all costs a start this much once.
constexpr milliseconds kCursorReportWait{150};
// The short pause after the reports' key prompt, during which keys do not count.
constexpr milliseconds kPromptPause{300};
// How long leaving waits for a terminal that takes no output to take the report that
// the small-window notice hid.
constexpr milliseconds kUnseenReportLimit{250};
// A key wait wakes up this often even with nothing to read, as a guard against a
// signal lost between the check and poll(2).
constexpr milliseconds kLongestSleep{1000};

// Every console operation ticks, and in a counted loop that is a few a microsecond,
// nearly all long before the next frame is due. The precise clock costs tens of
// nanoseconds a reading; the coarse one a few, but it may lag by up to its resolution.
// So it only rules out the ticks that the precise clock would send away too: what a
// tick does, and when, stays that of the precise clock.
class CoarseClock {
 public:
  using Reading = std::chrono::nanoseconds;

  CoarseClock() {
#if defined(CLOCK_MONOTONIC_COARSE)
    timespec resolution{};
    if (::clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0) {
      lag_ = std::chrono::seconds(resolution.tv_sec) + std::chrono::nanoseconds(resolution.tv_nsec);
      usable_ = true;
    }
#endif
  }

  Reading now() const {
#if defined(CLOCK_MONOTONIC_COARSE)
    if (usable_) {
      timespec time{};
      ::clock_gettime(CLOCK_MONOTONIC_COARSE, &time);
      return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }
#endif
    return {};
  }

  /// Whether `interval` may have passed from the reading given to start() to `reading`;
  /// always true before the first start, and at least every kMostRuledOut-th time.
  bool may_have_passed(Reading reading, std::chrono::nanoseconds interval) {
    // Each reading lags the true time by less than the resolution, so a true interval
    // shows as more than the interval less the resolution. A clock that stood still
    // would still hold back the frames (and the keys that a tick reads) only briefly.
    if (!started_ || reading - start_ + lag_ >= interval || ++ruled_out_ == kMostRuledOut) {
      ruled_out_ = 0;
      return true;
    }
    return false;
  }

  /// As may_have_passed, but never true early and changing nothing: for a question
  /// asked far more often than a tick.
  bool may_have_passed_quietly(Reading reading, std::chrono::nanoseconds interval) const {
    return !started_ || reading - start_ + lag_ >= interval;
  }

  /// `reading` must have been taken before the precise time it stands for.
  void start(Reading reading) {
    start_ = reading;
    started_ = usable_;
  }

 private:
  static constexpr int kMostRuledOut = 4096;

  bool usable_ = false;
  bool started_ = false;
  int ruled_out_ = 0;
  std::chrono::nanoseconds lag_{};
  Reading start_{};
};

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

class TerminalDevice : public ConsoleDevice {
 public:
  TerminalDevice(ConsoleState& state, std::unique_ptr<Terminal> terminal)
      : state_(state),
        terminal_(std::move(terminal)),
        glyphs_(charset_glyphs(locale_charset())),
        renderer_(state.screen.rows(), state.screen.columns(), glyphs_),
        report_on_screen_(terminal_->is_this_terminal(STDOUT_FILENO)),
        prompt_allowed_(report_on_screen_ && terminal_->is_this_terminal(STDIN_FILENO)) {
    style_.depth = colour_depth(environment("TERM"), environment("COLORTERM"));
    style_.background_modulo_8 = state.kind == ScreenKind::text;
    if (state.kind == ScreenKind::graphics) style_.colour0 = Rgb{0, 0, 0};
    // The graphics screen starts cleared, its cursor on row 1; the text screen starts on
    // the terminal as it stands.
    if (state.kind == ScreenKind::text) start_at_terminal_cursor();
  }

  ~TerminalDevice() override { release(); }

  bool has_terminal() const override { return true; }
  bool report_on_screen() const override { return report_on_screen_; }
  bool prompt_allowed() const override { return prompt_allowed_; }

  void tick() override {
    handle_signals();
    const CoarseClock::Reading coarse = coarse_clock_.now();
    if (!coarse_clock_.may_have_passed(coarse, kFrameInterval)) return;
    const auto now = Clock::now();
    if (now - last_tick_ < kFrameInterval) return;
    last_tick_ = now;
    coarse_clock_.start(coarse);
    read_input();
    // Its output ticks again, but finds this tick's time already taken.
    if (state_.prepare_frame != nullptr && now - last_present_ >= kFrameInterval) state_.prepare_frame();
    if (changed() && now - last_present_ >= kFrameInterval) present();
  }

  // True from the moment a tick would send a changed screen until one has ticked: what
  // waits for this is on the screen in every frame that a tick sends.
  bool frame_due() override {
    if (!coarse_clock_.may_have_passed_quietly(coarse_clock_.now(), kFrameInterval)) return false;
    const auto now = Clock::now();
    return now - last_tick_ >= kFrameInterval && now - last_present_ >= kFrameInterval;
  }

  void present() override {
    if (!terminal_->raw()) return;
    std::string frame;
    frame.reserve(4096);
    const Terminal::Size size = terminal_->size();
    const ScreenBuffer& screen = state_.screen;
    const bool too_small =
        size.rows > 0 && size.columns > 0 && (size.rows < screen.rows() || size.columns < screen.columns());
    if (too_small) {
      if (!notice_shown_ || repaint_) frame += small_terminal_notice(screen);
      notice_shown_ = true;
      renderer_.forget_cells();
    } else {
      if (notice_shown_ || repaint_) {
        // What the terminal shows is unknown or the notice: start from a blank terminal.
        frame += "\x1b[0m\x1b[2J";
        renderer_.forget_cells();
        notice_shown_ = false;
        blank_outside_ = true;
      }
      std::string cells;
      if (blank_outside_) {
        append_blank_outside(size, cells);
        blank_outside_ = false;
      }
      renderer_.render(screen, style_, cells);
      // The screen with the report on it is shown: it needs no second showing.
      if (screen.generation() >= unseen_report_generation_) unseen_report_.clear();
      // While the cursor is shown nothing is drawn with it visible, and it goes back to
      // where the program's cursor stands.
      const bool cursor_in_place = show_cursor_ && !cursor_hidden_ && cells.empty();
      if (!cursor_in_place) {
        if (!cursor_hidden_) {
          frame += "\x1b[?25l";
          cursor_hidden_ = true;
        }
        frame += cells;
        if (show_cursor_) {
          append_cursor_move(screen.cursor_row(), std::min(screen.cursor_column(), screen.columns()), frame);
          frame += "\x1b[?25h";
          cursor_hidden_ = false;
          renderer_.forget_cursor_and_colours();
        }
      }
    }
    repaint_ = false;
    if (bell_) {
      frame += '\a';
      bell_ = false;
    }
    if (!frame.empty()) send(frame);
    presented_generation_ = screen.generation();
    last_present_ = Clock::now();
    note_terminal_cursor(screen.cursor_row(), std::min(screen.cursor_column(), screen.columns()));
  }

  std::optional<DosKey> poll_key() override {
    read_input();
    return take_key();
  }

  DosKey wait_key() override {
    // A key typed ahead is taken at once, as a terminal program takes typeahead, without
    // a frame of the screen that it answers: the next frame would replace that one
    // before a terminal could show it. The screen goes out at the next wait with no key
    // there (or within a frame interval of work), and before every program start. A
    // report is always shown first.
    if (!state_.in_report) {
      read_input();
      if (auto key = take_key()) return *key;
    }
    present();
    for (;;) {
      read_input();
      if (auto key = take_key()) return *key;
      check_interrupts();
      if (handle_signals()) present();
      if (!terminal_->wait_readable(signal_pipe_fd(), sleep_limit())) hung_up();
      drain_signal_pipe();
    }
  }

  void pause(milliseconds duration) override {
    present();
    const auto deadline = Clock::now() + duration;
    for (;;) {
      read_input();
      if (!keys_.empty()) return;  // the key stays for the next read
      check_interrupts();
      if (handle_signals()) present();
      const auto now = Clock::now();
      if (now >= deadline) return;
      auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
      if (auto limit = sleep_limit(); limit && *limit < left) left = *limit;
      if (!terminal_->wait_readable(signal_pipe_fd(), left)) hung_up();
      drain_signal_pipe();
    }
  }

  void wait_prompt_key() override {
    // The cursor stands behind the prompt while it waits, as the DOS console showed it.
    show_cursor_ = true;
    discard_typed_keys();
    // The pause reads the keyboard as it goes, so that a key typed after the pause still
    // counts even when this process was kept waiting past its end.
    const auto deadline = Clock::now() + kPromptPause;
    for (;;) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      pause(std::chrono::ceil<milliseconds>(left));
      if (Clock::now() < deadline) discard_typed_keys();
    }
    wait_key();
    show_cursor_ = false;
  }

  void beep() override {
    bell_ = true;
    present();
  }

  void set_background_register(int red, int green, int blue) override {
    if (state_.kind != ScreenKind::graphics) return;
    style_.colour0 = Rgb{dac_to_8bit(red), dac_to_8bit(green), dac_to_8bit(blue)};
    present();
  }

  void release() override {
    if (!terminal_ || !terminal_->raw()) return;
    // Leave the cursor where the program's cursor stands, visible, in plain colours, so
    // that what comes next (a shell, the next program) goes on from there.
    const ScreenBuffer& screen = state_.screen;
    std::string before = "\x1b[0m";
    if (unseen_report_.empty()) {
      append_cursor_move(screen.cursor_row(), std::min(screen.cursor_column(), screen.columns()), before);
    } else {
      // The terminal shows the small-window notice alone: it goes, and the report that
      // stood behind it follows from the top.
      before += "\x1b[H\x1b[2J";
    }
    before += "\x1b[?25h";
    cursor_hidden_ = false;
    terminal_->restore(before);
    write_unseen_report();
  }

  void report_written(std::string_view bytes) override {
    unseen_report_ += bytes;
    unseen_report_generation_ = state_.screen.generation();
  }

  void lend_keyboard(std::function<void(std::string_view)> keys) override { lent_to_ = std::move(keys); }

  void reacquire() override {
    terminal_->enter_raw();
    renderer_.forget_cursor_and_colours();
  }

 private:
  // The model's cursor starts where the terminal's stands, so that a text written at the
  // cursor before any move (the report of a run started in the wrong folder) goes on
  // below what the shell printed. A terminal that does not answer in time leaves it on
  // row 1, column 1. Keys typed ahead arrive before or after the answer: they stay keys.
  void start_at_terminal_cursor() {
    send_at_start(kCursorReportQuery);
    std::string typed;
    std::optional<CursorPosition> position;
    const auto deadline = Clock::now() + kCursorReportWait;
    while (!(position = take_cursor_report(typed))) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      // A hang-up or a read error is noticed by the first read of the keyboard.
      if (!terminal_->wait_readable(-1, std::chrono::ceil<milliseconds>(left))) break;
      if (!terminal_->read_available(typed)) break;
    }
    for (char c : typed) decoder_.feed(static_cast<unsigned char>(c));
    if (!typed.empty()) last_byte_ = Clock::now();
    if (position) place_cursor(*position);
  }

  void place_cursor(CursorPosition position) {
    ScreenBuffer& screen = state_.screen;
    int row = position.row;
    if (row > screen.rows()) {
      // Below the screen's last row on a taller terminal: the terminal's lines scroll up
      // until the cursor's line is that row, so that they stay above what comes.
      const Terminal::Size size = terminal_->size();
      if (size.rows >= row) {
        std::string scroll;
        append_cursor_move(size.rows, 1, scroll);
        scroll.append(static_cast<std::size_t>(row - screen.rows()), '\n');
        send_at_start(scroll);
      }
      row = screen.rows();
    }
    screen.move_cursor(row, std::min(position.column, screen.columns()));
  }

  // The report as plain text in the terminal's charset, in its own modes again (a line
  // end is CR LF there too); it ends with a line end, so that a shell's prompt comes on
  // a line of its own. A terminal that takes nothing is not waited for long.
  void write_unseen_report() {
    if (unseen_report_.empty()) return;
    std::string text;
    for (std::size_t i = 0; i < unseen_report_.size(); ++i) {
      const char c = unseen_report_[i];
      if (c == '\r' && i + 1 < unseen_report_.size() && unseen_report_[i + 1] == '\n') {
        text += "\r\n";
        ++i;
      } else {
        text += glyphs_[static_cast<unsigned char>(c)];
      }
    }
    if (!text.ends_with("\r\n")) text += "\r\n";
    unseen_report_.clear();
    const auto leave_by = Clock::now() + kUnseenReportLimit;
    terminal_->write_all(text, [leave_by] { return Clock::now() < leave_by; });
  }

  // Before the console is set up nothing may throw: a terminal that takes no output
  // now gets none of these bytes.
  void send_at_start(std::string_view bytes) {
    terminal_->write_all(bytes, [] { return false; });
  }

  // Empties the keyboard buffer: keys typed so far do not count.
  void discard_typed_keys() {
    terminal_->discard_input();
    std::string ignored;
    terminal_->read_available(ignored);
    decoder_.reset();
    keys_.clear();
  }

  // A terminal that takes no output holds the frame up, but never the signals and
  // Ctrl+Break: they are looked at while it waits.
  void send(const std::string& frame) {
    try {
      terminal_->write_all(frame, [] {
        check_interrupts();
        return true;
      });
    } catch (...) {
      // Some of the frame may be missing on the terminal: the next one paints it all.
      renderer_.forget_cells();
      repaint_ = true;
      throw;
    }
  }

  bool changed() const { return state_.screen.generation() != presented_generation_ || bell_ || repaint_; }

  // Suspension and repaint requests: true when a repaint is due.
  bool handle_signals() {
    if (take_suspend_request()) suspend();
    if (take_repaint_request()) {
      reacquire();  // a job-control shell may have changed the modes while we were away
      repaint_ = true;
    }
    return repaint_;
  }

  void suspend() {
    present();
    release();
    stop_this_process();
    // Here again after SIGCONT.
    reacquire();
    repaint_ = true;
  }

  void read_input() {
    std::string bytes;
    if (!terminal_->read_available(bytes)) hung_up();
    const auto now = Clock::now();
    if (lent_to_) {
      pass_on_typed(bytes);
      return;
    }
    for (char c : bytes) decoder_.feed(static_cast<unsigned char>(c));
    if (!bytes.empty()) last_byte_ = now;
    if (decoder_.pending()) decoder_.idle(std::chrono::duration_cast<milliseconds>(now - last_byte_));
    while (auto key = decoder_.next()) {
      // Ctrl+C is the break key; inside the reports it is just a key for the prompt.
      if (*key == plain(3) && !state_.in_report) {
        request_break();
        continue;
      }
      keys_.push_back(*key);
    }
  }

  // The keyboard is lent to a command: its bytes go on as the terminal sent them, all
  // but Ctrl+C, the break.
  void pass_on_typed(std::string& bytes) {
    std::string typed;
    for (char c : bytes) {
      if (c == 3 && !state_.in_report) {
        request_break();
      } else {
        typed += c;
      }
    }
    if (!typed.empty()) lent_to_(typed);
  }

  std::optional<DosKey> take_key() {
    if (keys_.empty()) return std::nullopt;
    DosKey key = keys_.front();
    keys_.pop_front();
    return key;
  }

  // While a sequence is unfinished, wake up when its quiet time is over.
  std::optional<milliseconds> sleep_limit() const {
    if (!decoder_.pending()) return kLongestSleep;
    const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - last_byte_);
    return std::max(milliseconds(0), KeyDecoder::kEscQuiet - waited + milliseconds(1));
  }

  [[noreturn]] void hung_up() {
    note_hangup();
    check_interrupts();
    // check_interrupts ends the process on a hang-up; never here.
    std::abort();
  }

  void append_blank_outside(Terminal::Size size, std::string& frame) {
    const ScreenBuffer& screen = state_.screen;
    // A larger terminal is ours: the part beyond the screen is blanked once, so that
    // what a shell left there does not stand beside the screen.
    if (size.columns > screen.columns()) {
      frame += "\x1b[0m";
      for (int row = 1; row <= screen.rows(); ++row) {
        append_cursor_move(row, screen.columns() + 1, frame);
        frame += "\x1b[K";
      }
    }
    if (size.rows > screen.rows()) {
      frame += "\x1b[0m";
      append_cursor_move(screen.rows() + 1, 1, frame);
      frame += "\x1b[J";
    }
    renderer_.forget_cursor_and_colours();
  }

  std::string small_terminal_notice(const ScreenBuffer& screen) {
    const std::string text = to_cp737("Μικρό παράθυρο: χρειάζονται ") + std::to_string(screen.columns()) + "x" +
                             std::to_string(screen.rows());
    std::string notice = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
    cursor_hidden_ = true;
    for (char c : text) notice += glyphs_[static_cast<unsigned char>(c)];
    return notice;
  }

  ConsoleState& state_;
  std::unique_ptr<Terminal> terminal_;
  std::array<std::string, 256> glyphs_;
  Renderer renderer_;
  RenderStyle style_;
  KeyDecoder decoder_;
  std::deque<DosKey> keys_;
  std::function<void(std::string_view)> lent_to_;
  const bool report_on_screen_;
  const bool prompt_allowed_;

  Clock::time_point last_byte_{};
  CoarseClock coarse_clock_;
  Clock::time_point last_tick_{};
  Clock::time_point last_present_{};
  std::uint64_t presented_generation_ = ~std::uint64_t{0};
  bool bell_ = false;
  bool repaint_ = false;
  bool notice_shown_ = false;
  bool cursor_hidden_ = false;
  bool show_cursor_ = false;  // the reports' key prompt waits
  bool blank_outside_ = true;
  // The report's bytes while no present has shown the screen with them on it.
  std::string unseen_report_;
  std::uint64_t unseen_report_generation_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleDevice> make_terminal_device(ConsoleState& state) {
  auto terminal = Terminal::open();
  if (!terminal) return nullptr;
  return std::make_unique<TerminalDevice>(state, std::move(terminal));
}
