#pragma once
// The record layer's helper threads: how many to start, how they start, and how they and
// the program's thread wait for each other.

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>

namespace record_io {

/// Helpers to start for a job: at most `most`, and none on the processors the program's
/// set leaves for `others` threads of its own (its own thread among them); with none to
/// spare, the job without helpers is as fast.
inline std::size_t helpers_to_start(std::size_t most, std::size_t others) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const long processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  const std::size_t spare = processors > static_cast<long>(others) ? static_cast<std::size_t>(processors) - others : 0;
  return std::min(most, spare);
}

/// A thread that takes no signal: each stays with the program's own thread, which acts
/// on it between two pieces of work. Throws std::system_error when none can be had (a
/// process limit).
template <typename Body>
std::thread thread_without_signals(Body body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
}

// The waits: the other side answers within tens of microseconds, less than a thread
// takes to wake from a sleep, so a wait spins that long first and sleeps only after it.

inline constexpr auto kSpinning = std::chrono::microseconds(200);

/// Spins up to kSpinning for ready() to hold, then sleeps on `woken` for it, at most
/// `longest_sleep`; returns whether it holds.
template <typename Condition, typename Duration>
bool wait_until_for(Condition ready, std::mutex& mutex, std::condition_variable& woken, Duration longest_sleep) {
  const auto give_up = std::chrono::steady_clock::now() + kSpinning;
  for (unsigned turn = 1; !ready(); ++turn) {
    if (turn % 64 == 0 && std::chrono::steady_clock::now() > give_up) {
      std::unique_lock<std::mutex> lock(mutex);
      return woken.wait_for(lock, longest_sleep, ready);
    }
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
  return true;
}

/// Returns once ready() holds, spinning up to kSpinning, then asleep on `woken`.
template <typename Condition>
void wait_until(Condition ready, std::mutex& mutex, std::condition_variable& woken) {
  while (!wait_until_for(ready, mutex, woken, std::chrono::hours(1))) {
  }
}

/// Wakes a wait_until asleep on `woken` after the condition has been made true: the
/// lock orders this after the sleeper's last look at it.
inline void wake(std::mutex& mutex, std::condition_variable& woken) {
  { const std::lock_guard<std::mutex> lock(mutex); }
  woken.notify_all();
}

}  // namespace record_io
