#include "common/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>

#include "common/host/fatal_signals.h"
#include "common/host/write_all.h"

namespace {

using Clock = std::chrono::steady_clock;

// A terminal that takes no output (a remote session that stalled) is waited for in
// steps of this length, and the writer's check runs after each, so that a signal still
// takes effect within a fraction of a second.
constexpr std::chrono::milliseconds kStallStep{100};
// Leaving gives such a terminal this long for the last bytes, then goes all the same.
constexpr std::chrono::milliseconds kLeavingLimit{250};

enum class Writable { yes, not_yet, gone };

Writable wait_writable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  const int ready = ::poll(&writable, 1, static_cast<int>(kStallStep.count()));
  if (ready <= 0) return Writable::not_yet;  // the step is over, or a signal came
  return (writable.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? Writable::gone : Writable::yes;
}

// What the terminal still holds to send (0 when it does not tell), for a bounded drain.
int queued_output(int fd) {
  int queued = 0;
  return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(const char* path) {
  // Non-blocking: a read must never wait, not even when another program (a job-control
  // shell while this one was stopped) has put the terminal back into line mode.
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  std::unique_ptr<Terminal> terminal(new Terminal(fd));
  if (!isatty(fd) || !terminal->make_raw()) return nullptr;  // the destructor closes fd
  return terminal;
}

Terminal::~Terminal() {
  restore();
  ::close(fd_);
}

bool Terminal::make_raw() {
  termios original{};
  if (tcgetattr(fd_, &original) != 0) return false;
  termios raw = original;
  // Bytes as typed: no echo, no line editing, no signals from the keyboard (Ctrl+C
  // arrives as 03h and is the break key; Ctrl+Z is the DOS key 26), no CR/LF
  // translation either way, so that every cursor move is ours.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 0;   // read() returns at once with what there is
  raw.c_cc[VTIME] = 0;  // and waits not even 100 ms for more; poll(2) does the waiting
  // TCSANOW, not TCSAFLUSH: keys typed while the previous program handed over stay in
  // the keyboard buffer, as they did on DOS.
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return false;
  raw_ = true;
  raw_modes_ = raw;
  note_raw_terminal(fd_, original);
  undo_.push_back([this, original] {
    // What was written in raw mode goes out first, as TCSADRAIN would do it, but a
    // terminal that does not send it is not waited for beyond the time for leaving.
    while (queued_output(fd_) > 0 && Clock::now() < leave_by_) ::poll(nullptr, 0, 5);
    tcsetattr(fd_, TCSANOW, &original);
  });
  return true;
}

void Terminal::restore(std::string_view before) {
  if (!raw_) return;
  // The way out must never hang on a terminal that takes no output.
  leave_by_ = Clock::now() + kLeavingLimit;
  if (!before.empty()) write_all(before, [this] { return Clock::now() < leave_by_; });
  while (!undo_.empty()) {
    undo_.back()();
    undo_.pop_back();
  }
  note_terminal_restored();
  raw_ = false;
}

void Terminal::enter_raw() {
  if (raw_) {
    tcsetattr(fd_, TCSANOW, &raw_modes_);
    return;
  }
  make_raw();
}

void Terminal::write_all(std::string_view bytes, const std::function<bool()>& while_stalled) {
  // An error (the terminal has hung up) is no failure: the bytes have nowhere to go.
  ::write_all(fd_, bytes, [&] {
    for (;;) {
      switch (wait_writable(fd_)) {
        case Writable::yes: return true;
        case Writable::gone: return false;
        case Writable::not_yet:
          if (!while_stalled()) return false;
          break;
      }
    }
  });
}

bool Terminal::read_available(std::string& into) {
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool Terminal::wait_readable(int other_fd, std::optional<std::chrono::milliseconds> timeout) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {other_fd, POLLIN, 0}};
  const int count = other_fd >= 0 ? 2 : 1;
  const int ms = timeout ? static_cast<int>(std::max<long long>(0, timeout->count())) : -1;
  const int ready = ::poll(fds, static_cast<nfds_t>(count), ms);
  if (ready < 0) return true;  // EINTR: a signal, which the caller looks at
  return (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0 || (fds[0].revents & POLLIN);
}

void Terminal::discard_input() { tcflush(fd_, TCIFLUSH); }

Terminal::Size Terminal::size() const {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0) return {};
  return Size{ws.ws_row, ws.ws_col};
}

bool Terminal::is_this_terminal(int fd) const {
  // Comparing device numbers does not work: an fd opened through /dev/tty names
  // /dev/tty, not the terminal behind it. A terminal whose session is ours is the
  // controlling terminal, which is what /dev/tty opened.
  if (!isatty(fd)) return false;
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0) && tcgetsid(fd_) == session;
}
