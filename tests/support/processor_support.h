#pragma once
// Runs part of a test on fewer processors than the machine has, as on a small machine
// or under a scheduler's limit: the helpers that the record layer starts count them.

#include <sched.h>

#include <cstddef>

/// The processors of the test's set.
inline std::size_t processors_available() {
  cpu_set_t set;
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
}

/// While it lives, the test runs on the first `count` processors of its set (all of
/// them where it has fewer); the set is restored after.
class OnProcessors {
 public:
  explicit OnProcessors(std::size_t count) {
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    std::size_t taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &fewer);
        ++taken;
      }
    }
    ::sched_setaffinity(0, sizeof fewer, &fewer);
  }
  ~OnProcessors() { ::sched_setaffinity(0, sizeof before_, &before_); }
  OnProcessors(const OnProcessors&) = delete;
  OnProcessors& operator=(const OnProcessors&) = delete;

 private:
  cpu_set_t before_;
};
