#pragma once
// The terminal on /dev/tty: raw mode in and out, reads that never block, one write per
// frame. Every change of the terminal's modes pushes its own undo; restore() runs them
// in reverse, on every way out of the program.

#include <termios.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Terminal {
 public:
  /// Opens `path` (the controlling terminal) and puts it into raw mode; nullptr when
  /// there is no terminal there. A step that fails undoes the steps before it.
  static std::unique_ptr<Terminal> open(const char* path = "/dev/tty");
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// Writes all of `bytes`; a terminal that has gone away is not an error. While the
  /// terminal takes nothing, `while_stalled` runs every 100 ms or so (it may throw, or
  /// end the process); once it returns false the rest of the bytes is given up.
  void write_all(std::string_view bytes, const std::function<bool()>& while_stalled);
  /// Appends what has been typed, without waiting; false when the terminal is gone.
  bool read_available(std::string& into);
  /// Waits until the terminal or `other_fd` (-1: none) can be read, or `timeout` has
  /// passed (nullopt: no limit). Returns false when the terminal has hung up.
  bool wait_readable(int other_fd, std::optional<std::chrono::milliseconds> timeout);
  /// Throws away what has been typed and not yet read.
  void discard_input();

  struct Size {
    int rows = 0, columns = 0;  // 0 when the terminal does not tell
  };
  Size size() const;

  /// Whether `fd` is this terminal (standard input or output).
  bool is_this_terminal(int fd) const;

  /// Back to the modes the terminal had; `before` is sent first (cursor, colours). A
  /// terminal that takes no output delays this a quarter of a second at most.
  void restore(std::string_view before = {});
  /// Raw mode again: after restore() (a return from suspension, a failed exec), or set
  /// anew while raw, since a job-control shell may have changed the modes while this
  /// process was stopped.
  void enter_raw();
  bool raw() const { return raw_; }

 private:
  explicit Terminal(int fd) : fd_(fd) {}
  bool make_raw();

  int fd_;
  bool raw_ = false;
  termios raw_modes_{};
  std::chrono::steady_clock::time_point leave_by_{};
  std::vector<std::function<void()>> undo_;
};
