#pragma once
// The distinct entries of proter04.tmp found by a helper thread while the preparation
// still writes the file: the entry pass took as long as the pass over the cuts file
// (8-12 ms each at 100,000 cuts), one after the other. The helper reads what the cuts
// pass has handed to the host, as the entry pass would read it, and keeps each distinct
// entry once, in order of first occurrence, with its marked flag; the entry pass then
// only adds those to the entry index and writes proter05.tmp. Where the helper cannot
// do it exactly (a line not written as plain fields, more entries than its small table
// takes, no thread, no way to read the file) it gives up, and the entry pass reads
// proter04.tmp as before. It does no writing, and nothing of the console.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cutorder/entry_log.h"

class EntriesAlongside {
 public:
  /// A distinct entry: its texts, in the helper's own storage, and whether any of its
  /// lines marks it.
  struct Entry {
    EntryTexts texts;
    bool marked = false;
  };
  /// At most this many distinct entries, of at most kMostTextBytes of texts in all:
  /// more go to the entry index as before.
  static constexpr std::size_t kMostEntries = 4096;
  static constexpr std::size_t kMostTextBytes = 256 << 10;

  /// Starts reading the file being written on `channel`.
  explicit EntriesAlongside(int channel);
  /// Stops the helper if it runs.
  ~EntriesAlongside();
  EntriesAlongside(const EntriesAlongside&) = delete;
  EntriesAlongside& operator=(const EntriesAlongside&) = delete;

  /// After each line written on the channel: whether it went out as plain fields.
  void line_written(bool plain);
  /// The file is closed, `size` bytes long.
  void file_closed(std::uint64_t size);

  /// Waits for the helper, calling `waiting(lines)` now and then with the lines it has
  /// read so far; then the entries, or nullptr where it gave up. Only after file_closed.
  template <typename Waiting>
  const std::vector<Entry>* entries(Waiting&& waiting);
  /// The lines the helper read: every line of the file, when entries() gave them.
  std::int64_t lines() const { return lines_.load(std::memory_order_acquire); }

 private:
  enum class State { reading, done, gave_up };

  void read_lines();
  bool take_line(std::span<const std::string_view> fields);
  bool finished() const { return state_.load(std::memory_order_acquire) != State::reading; }
  void wait_briefly();

  const int channel_;
  int fd_ = -1;
  std::atomic<std::uint64_t> on_host_{0};  // bytes of the file the helper may read
  std::atomic<bool> closed_{false};        // on_host_ is the whole file
  std::atomic<bool> give_up_{false};       // a line not written as plain fields, or a stop
  std::atomic<State> state_{State::reading};
  std::atomic<std::int64_t> lines_{0};

  // The helper's own, read by the program's thread once the state is done.
  std::vector<Entry> entries_;
  std::string text_store_;                  // reserved at the start: the texts never move
  std::size_t text_bytes_ = 0;              // bytes of texts in it, without quotes and commas
  std::vector<std::uint32_t> table_;        // entry number + 1 by fingerprint, 0 for none
  // Of each entry, the bytes of its four fields as a line holds them (in the text store,
  // its texts among them) and their fingerprint: plain fields are the same texts exactly
  // when they are the same bytes, so a line's entry is looked up with one comparison.
  std::vector<std::string_view> entry_bytes_;
  std::vector<std::uint64_t> fingerprints_;
  std::int64_t lines_read_ = 0;  // the helper's count; lines_ is set from it

  std::mutex mutex_;  // only for the sleeps of wait_until
  std::condition_variable more_;
  std::condition_variable finished_;
  std::thread thread_;
};

template <typename Waiting>
const std::vector<EntriesAlongside::Entry>* EntriesAlongside::entries(Waiting&& waiting) {
  if (!thread_.joinable()) return nullptr;
  while (!finished()) {
    waiting(lines());
    wait_briefly();
  }
  waiting(lines());
  return state_.load(std::memory_order_acquire) == State::done ? &entries_ : nullptr;
}
