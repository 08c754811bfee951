#include "common/terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal is behind with its output (the descriptor does not block): waits until
// it takes more. False when it has hung up.
bool wait_writable(int fd) {
  for (;;) {
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    return (writable.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  }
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
  undo_.push_back([fd = fd_, original] { tcsetattr(fd, TCSADRAIN, &original); });
  return true;
}

void Terminal::restore(std::string_view before) {
  if (!raw_) return;
  if (!before.empty()) write_all(before);
  while (!undo_.empty()) {
    undo_.back()();
    undo_.pop_back();
  }
  raw_ = false;
}

void Terminal::enter_raw() {
  if (raw_) {
    tcsetattr(fd_, TCSANOW, &raw_modes_);
    return;
  }
  make_raw();
}

void Terminal::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd_)) continue;
      return;  // hung up: the bytes have nowhere to go
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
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
