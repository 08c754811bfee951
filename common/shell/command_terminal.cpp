#include "common/shell/command_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

std::unique_ptr<CommandTerminal> CommandTerminal::open() {
  const int ours = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (ours < 0) return nullptr;
  char name[128];
  if (grantpt(ours) != 0 || unlockpt(ours) != 0 || ptsname_r(ours, name, sizeof name) != 0) {
    ::close(ours);
    return nullptr;
  }
  const int theirs = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (theirs < 0) {
    ::close(ours);
    return nullptr;
  }
  std::unique_ptr<CommandTerminal> terminal(new CommandTerminal(ours, theirs));
  termios modes{};
  if (tcgetattr(theirs, &modes) == 0) {
    // Keys are bytes for the command, as on the PC keyboard: Ctrl+C never reaches it
    // (it is this program's break), and Ctrl+Z or Ctrl+\ must not stop or kill it
    // behind this program's back.
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    tcsetattr(theirs, TCSANOW, &modes);
  }
  return terminal;
}

CommandTerminal::~CommandTerminal() {
  close();
  if (command_side_ >= 0) ::close(command_side_);
}

void CommandTerminal::type(std::string_view bytes) {
  if (our_side_ < 0) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(our_side_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // full (EAGAIN): the rest is lost
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void CommandTerminal::read_available(std::string& into) {
  if (our_side_ < 0) return;
  // One buffer at a time: a command that never stops writing must not make us
  // collect without end.
  char buffer[4096];
  ssize_t n = 0;
  do {
    n = ::read(our_side_, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  // Nothing (EAGAIN), or the terminal is hung up (EIO): nothing to add.
  if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

void CommandTerminal::close() {
  if (our_side_ >= 0) ::close(our_side_);
  our_side_ = -1;
}
