#pragma once
// The terminal of a command line's interpreter: a pseudo-terminal of its own, whose
// keyboard is this program's. The interpreter runs in a session of its own, so that a
// signal to its group reaches everything it started, and so it cannot use this
// program's terminal: a process outside the terminal's foreground group that reads it
// is stopped (SIGTTIN), and while it were the foreground group this program could not
// hear Ctrl+Break. So this program keeps its terminal and the keys go on to the
// command's: what the command reads there is what the operator types (Ctrl+C stays
// the break), and what it writes there (the echo of the keys) comes to the screen.

#include <memory>
#include <string>
#include <string_view>

class CommandTerminal {
 public:
  /// A new pseudo-terminal in line mode with echo, whose keys raise no signals; nullptr
  /// when the host has none to give (the command then runs without a terminal).
  static std::unique_ptr<CommandTerminal> open();
  ~CommandTerminal();
  CommandTerminal(const CommandTerminal&) = delete;
  CommandTerminal& operator=(const CommandTerminal&) = delete;

  /// The command's side. In the child, after setsid: make it the controlling terminal.
  int command_side() const { return command_side_; }
  /// Our side: readable when the command has written to its terminal (-1 once closed).
  int our_side() const { return our_side_; }

  /// Typed bytes for the command; what its terminal has no room for is lost, as keys
  /// beyond a full keyboard buffer are.
  void type(std::string_view bytes);
  /// Appends what the command has written to its terminal (one buffer at most),
  /// without waiting.
  void read_available(std::string& into);
  /// Hangs the command's terminal up: a command that still uses it ends (SIGHUP).
  void close();

 private:
  CommandTerminal(int our_side, int command_side) : our_side_(our_side), command_side_(command_side) {}

  int our_side_;
  // Held open by us as well, so that our side never reads as hung up while the
  // command has its terminal closed between two uses.
  int command_side_;
};
