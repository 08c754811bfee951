#include "common/host/detached_close.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process_support.h"

namespace {

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Whether the other end of a pipe or socket is gone by now, without waiting.
bool hung_up(int fd, short event = POLLHUP) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & event) != 0;
}

// A child of this process that is left to reap: one that has ended, or one that will.
bool child_left() {
  const pid_t got = ::waitpid(-1, nullptr, WNOHANG);
  return !(got < 0 && errno == ECHILD);
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

// A TCP connection over the loopback whose `client` end blocks in its last close: the
// peer reads nothing, so the client's data fills both buffers, and with SO_LINGER the
// close waits until all of it (and the end of the connection) has been taken. So the
// process that makes the last close is still inside it until the test drains the peer.
class LingeringConnection {
 public:
  LingeringConnection() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // the peer inherits it
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("listen");
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("connect");
    peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) throw std::runtime_error("accept");

    const int flags = ::fcntl(client, F_GETFL);
    ::fcntl(client, F_SETFL, flags | O_NONBLOCK);
    // Until the peer's buffer is full what the client buffered still goes out and is
    // taken, and the client can write again: full means it stays unwritable.
    const std::string block(4096, 'x');
    for (;;) {
      while (::write(client, block.data(), block.size()) > 0) {
      }
      pollfd writable{client, POLLOUT, 0};
      if (::poll(&writable, 1, 200) == 0) break;
    }
    ::fcntl(client, F_SETFL, flags);
    const linger wait_for_the_peer{1, 60};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &wait_for_the_peer, sizeof wait_for_the_peer);
  }
  ~LingeringConnection() {
    // Unread data makes the close reset the connection: a closer still lingering, if a
    // case failed, is let go.
    ::close(peer);
    ::close(listener_);
  }

  // Bytes the client has sent that the peer has not taken: what its close waits for.
  int waiting_bytes() const {
    int bytes = 0;
    ::ioctl(client, SIOCOUTQ, &bytes);
    return bytes;
  }

  // Reads everything the client sent; true once the end of the connection has come.
  bool drained_to_the_end() const {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(peer, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  int client = -1;
  int peer = -1;

 private:
  int listener_ = -1;
};

std::vector<std::string> descriptors_of(pid_t pid) {
  std::vector<std::string> found;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') found.push_back(entry->d_name);
  }
  ::closedir(dir);
  return found;
}

// The processes of process group `group` other than this one. (A process inside its
// last close has already dropped the descriptor from its table: it is found by its
// group, which it inherited.)
std::vector<pid_t> others_in_group(pid_t group) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == ::getpid()) continue;
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat_line;
    std::getline(stat_file, stat_line);
    const std::size_t after_name = stat_line.rfind(')');
    if (after_name == std::string::npos) continue;
    char state = 0;
    int parent = 0, process_group = 0;
    if (std::sscanf(stat_line.c_str() + after_name + 1, " %c %d %d", &state, &parent, &process_group) != 3) continue;
    if (process_group == group && state != 'Z') found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// A field of /proc/<pid>/status ("" when the process is gone).
std::string status_field(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  }
  return "";
}

bool blocked(const std::string& mask, int signal_number) {
  const std::uint64_t bits = std::stoull(mask, nullptr, 16);
  return (bits >> (signal_number - 1)) & 1;
}

// This process adopts orphans for the length of one case.
class AdoptingOrphans {
 public:
  AdoptingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
  ~AdoptingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
};

}  // namespace

// The closer is caught inside its last close: the call has returned, so that close is
// not this process's. It holds that one descriptor and nothing else of the test, takes
// no signal, and is no child of the test's; the end of the connection comes once it
// has closed.
TEST(DetachedClose, AnotherProcessMakesTheLastCloseAndHoldsNothingElse) {
  // A group of its own, which the closer inherits: that is how it is found.
  ASSERT_EQ(::setpgid(0, 0), 0);
  ASSERT_FALSE(child_left());
  LingeringConnection connection;
  ASSERT_GT(connection.waiting_bytes(), 0);
  Pipe other;  // open across the call: the closer must not keep a copy of it
  close_in_detached_process(connection.client);

  EXPECT_TRUE(is_closed(connection.client)) << "the program's own copy is closed at once";
  EXPECT_FALSE(hung_up(connection.peer, POLLRDHUP)) << "the connection ended inside the call";
  ::close(other.write_end);
  other.write_end = -1;
  EXPECT_TRUE(hung_up(other.read_end)) << "another process still holds the pipe";
  EXPECT_FALSE(child_left());

  const std::vector<pid_t> closers = others_in_group(::getpid());
  ASSERT_EQ(closers.size(), 1u);
  const pid_t closer = closers[0];
  EXPECT_NE(status_field(closer, "PPid"), "\t" + std::to_string(::getpid()));
  EXPECT_EQ(descriptors_of(closer), std::vector<std::string>{}) << "the closer holds more than its one file";
  const std::string mask = status_field(closer, "SigBlk");
  ASSERT_FALSE(mask.empty());
  for (int signal_number = 1; signal_number < 32; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    EXPECT_TRUE(blocked(mask, signal_number)) << "signal " << signal_number << " reaches the closer";
  }

  EXPECT_TRUE(connection.drained_to_the_end());
  EXPECT_FALSE(child_left());
}

// The write end of a pipe, handed over: its reader sees the end once it is closed, and
// the closer leaves nothing for the test to reap.
TEST(DetachedClose, APipeClosedElsewhereEndsForItsReader) {
  Pipe handed;
  close_in_detached_process(handed.write_end);
  EXPECT_TRUE(is_closed(handed.write_end));
  handed.write_end = -1;
  // Waited for, not timed: the closer runs when the scheduler lets it.
  pollfd p{handed.read_end, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the write end was never closed";
  char byte;
  EXPECT_EQ(::read(handed.read_end, &byte, 1), 0);
  EXPECT_FALSE(child_left());
}

sigset_t signal_mask() {
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

bool same_mask(const sigset_t& first, const sigset_t& second) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (::sigismember(&first, signal_number) != ::sigismember(&second, signal_number)) return false;
  }
  return true;
}

// Blocking every signal across the fork must not outlast the call: the program would
// no longer hear Ctrl+Break.
TEST(DetachedClose, TheProgramsSignalMaskIsAsBefore) {
  sigset_t usual;
  ::sigemptyset(&usual);
  ::sigaddset(&usual, SIGUSR1);
  ::sigprocmask(SIG_SETMASK, &usual, nullptr);
  Pipe handed;
  close_in_detached_process(handed.write_end);
  handed.write_end = -1;
  EXPECT_TRUE(same_mask(signal_mask(), usual));
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Without processes to spare (a real RLIMIT_NPROC, for a user of its own so that no
// other process counts), the file is closed all the same and the call comes back: the
// first fork fails with a limit of 1, the closer's own fork with 2, and then the child
// closes it as it exits, which the call waits for. Either way the end is there at once.
TEST(DetachedClose, WithoutProcessesToSpareTheFileIsClosedAllTheSame) {
  if (::geteuid() != 0) GTEST_SKIP() << "a user of its own needs root";
  for (const rlim_t limit : {rlim_t{1}, rlim_t{2}}) {
    SCOPED_TRACE(limit);
    const int code = exit_code_with_process_limit(limit, [] {
      Pipe handed;
      const sigset_t before = signal_mask();
      close_in_detached_process(handed.write_end);
      if (!is_closed(handed.write_end)) return 11;
      if (!hung_up(handed.read_end)) return 12;
      if (child_left()) return 13;
      if (!same_mask(signal_mask(), before)) return 14;
      return 0;
    });
    EXPECT_EQ(code, 0) << "10 setup, 11 still open, 12 held elsewhere, 13 a child left, 14 mask";
  }
}

// A process that adopts orphans would get the closer back as a zombie, which nobody
// would reap after an exec: the descriptor is closed in the process instead. Waiting
// for any child shows whether one came back (it would be reaped here).
TEST(DetachedClose, AProcessThatAdoptsOrphansClosesItself) {
  const AdoptingOrphans adopting;
  Pipe handed;
  close_in_detached_process(handed.write_end);
  handed.write_end = -1;
  EXPECT_TRUE(hung_up(handed.read_end));
  EXPECT_EQ(::waitpid(-1, nullptr, 0), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(DetachedClose, ANegativeDescriptorIsIgnored) {
  close_in_detached_process(-1);
  EXPECT_FALSE(child_left());
}
