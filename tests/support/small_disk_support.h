#pragma once
// A small file system of its own for one test: a tmpfs mounted in a private mount
// namespace of a child process, so that it goes away with the child and nothing of it
// reaches the rest of the machine. Mounting needs root (as in CI); elsewhere the tests
// that use it skip.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

struct SmallDiskRun {
  bool skipped = false;
  std::string report;  // what did not hold ("" when all did), or why the run was skipped
};

/// Mounts a tmpfs with `options` (such as "size=64k,nr_inodes=4") on the existing folder
/// `folder` in a child process and runs `checks` there, with the tmpfs as the current
/// folder. `checks` returns what did not hold, "" when everything did.
inline SmallDiskRun on_small_disk(const std::string& folder, const std::string& options,
                                  const std::function<std::string()>& checks) {
  int fds[2];
  if (::pipe(fds) != 0) return {true, "no pipe"};
  const pid_t child = ::fork();
  if (child < 0) return {true, "no child process"};
  if (child == 0) {
    ::close(fds[0]);
    // The first byte tells the parent whether the checks ran at all.
    std::string report;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report = "Sno mount namespace of its own here";
    } else if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0 || ::chdir(folder.c_str()) != 0) {
      report = "Scannot mount a tmpfs here";
    } else {
      try {
        report = "R" + checks();
      } catch (const std::exception& error) {
        report = std::string("Rthrew ") + error.what();
      }
    }
    for (std::size_t at = 0; at < report.size();) {
      const ssize_t written = ::write(fds[1], report.data() + at, report.size() - at);
      if (written <= 0) break;
      at += static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fds[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (report.empty()) return {false, "the child process ended without a report"};
  return {report[0] == 'S', report.substr(1)};
}

/// Makes the tmpfs that on_small_disk mounted on `folder` read-only (inside `checks`).
inline bool remount_read_only(const std::string& folder) {
  return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

/// Collects what did not hold, for the report of on_small_disk.
class Checks {
 public:
  void expect(std::string_view what, std::string_view got, std::string_view wanted) {
    if (got != wanted) {
      report_ += std::string(what) + ": \"" + std::string(got) + "\" instead of \"" + std::string(wanted) + "\"; ";
    }
  }
  const std::string& report() const { return report_; }

 private:
  std::string report_;
};
