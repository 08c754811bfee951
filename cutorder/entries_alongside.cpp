#include "cutorder/entries_alongside.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>

#include "common/records/record_bulk.h"
#include "common/records/record_channels.h"
#include "common/records/record_threads.h"
#include "cutorder/entry_fingerprint.h"
#include "cutorder/mark_value.h"

namespace {

constexpr std::size_t kLineFields = 5;  // the entry's four texts and the mark value
constexpr std::size_t kEntryPunctuation = 11;  // of the four fields of an entry: "a","b","c","d"
constexpr std::uint64_t kWakeEvery = 4 * record_io::kBufferSize;
constexpr std::size_t kTableSlots = 2 * EntriesAlongside::kMostEntries;
static_assert((kTableSlots & (kTableSlots - 1)) == 0);

}  // namespace

EntriesAlongside::EntriesAlongside(int channel) : channel_(channel) {
  fd_ = open_beside(channel);
  if (fd_ < 0) return;
  // The texts, and the quotes and commas between them of each entry.
  text_store_.reserve(kMostTextBytes + kMostEntries * kEntryPunctuation);
  table_.assign(kTableSlots, 0);
  try {
    thread_ = record_io::thread_without_signals([this] { read_lines(); });
  } catch (const std::system_error&) {
    ::close(fd_);  // no thread to be had: the entry pass reads the file itself
    fd_ = -1;
  }
}

EntriesAlongside::~EntriesAlongside() {
  if (thread_.joinable()) {
    give_up_.store(true);
    record_io::wake(mutex_, more_);
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

void EntriesAlongside::line_written(bool plain) {
  if (!thread_.joinable()) return;
  if (!plain) {
    give_up_.store(true);
    record_io::wake(mutex_, more_);
    return;
  }
  // The host gets the bytes a buffer at a time, and the helper is woken every four
  // buffers: each wake costs the program's thread a system call (at every buffer the
  // cuts pass took 21 ms in the median of 18 runs, at every fourth 15.5).
  const std::uint64_t on_host = bytes_on_host(channel_);
  if (on_host - on_host_.load(std::memory_order_relaxed) < kWakeEvery) return;
  on_host_.store(on_host, std::memory_order_release);
  record_io::wake(mutex_, more_);
}

void EntriesAlongside::file_closed(std::uint64_t size) {
  if (!thread_.joinable()) return;
  on_host_.store(size, std::memory_order_release);
  closed_.store(true, std::memory_order_release);
  record_io::wake(mutex_, more_);
}

// The program's thread waits a little, so that its caller can show the count and hear
// a break between two waits.
void EntriesAlongside::wait_briefly() {
  record_io::wait_until_for([this] { return finished(); }, mutex_, finished_, std::chrono::milliseconds(2));
}

void EntriesAlongside::read_lines() {
  const auto end_with = [this](State state) {
    state_.store(state, std::memory_order_release);
    record_io::wake(mutex_, finished_);
  };
  std::unique_ptr<char[]> buffer(new char[record_io::kBufferSize + record_io::kBufferPadding]);
  std::size_t kept = 0;      // bytes at the buffer's start that begin a line not yet whole
  std::uint64_t offset = 0;  // of the next byte to read
  for (;;) {
    if (give_up_.load()) return end_with(State::gave_up);
    const bool closed = closed_.load(std::memory_order_acquire);
    const std::uint64_t on_host = on_host_.load(std::memory_order_acquire);
    if (offset == on_host) {
      if (closed) return end_with(kept == 0 ? State::done : State::gave_up);
      // Asleep, not spinning: a helper that spins slows the program's thread where the
      // two share a core, and it catches up with one read when it wakes.
      std::unique_lock<std::mutex> lock(mutex_);
      more_.wait(lock, [&] {
        return give_up_.load() || closed_.load() || on_host_.load(std::memory_order_acquire) > offset;
      });
      continue;
    }
    const std::size_t room = record_io::kBufferSize - kept;
    if (room == 0) return end_with(State::gave_up);  // a line longer than a buffer
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, on_host - offset));
    ssize_t got;
    do got = ::pread(fd_, buffer.get() + kept, wanted, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    if (got <= 0) return end_with(State::gave_up);  // the entry pass meets what is there
    // The reader ends the file at an end mark; the cuts pass never writes one.
    if (std::memchr(buffer.get() + kept, 0x1A, static_cast<std::size_t>(got)) != nullptr) {
      return end_with(State::gave_up);
    }
    kept += static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
    bool taken = true;
    const std::size_t used = record_io::visit_plain_records(
        buffer.get(), kept, kLineFields, [&](std::span<const std::string_view> fields) {
          if (taken) taken = take_line(fields);
        });
    if (!taken) return end_with(State::gave_up);
    lines_.store(lines_read_, std::memory_order_release);
    std::memmove(buffer.get(), buffer.get() + used, kept - used);
    kept -= used;
  }
}

// One line: its entry found or kept; false when the table is full.
bool EntriesAlongside::take_line(std::span<const std::string_view> fields) {
  // The four fields stand one after the other in the buffer, from the first one's
  // opening quote to the fourth one's closing quote.
  const char* const first = fields[0].data() - 1;
  const std::string_view bytes(first, static_cast<std::size_t>(fields[3].data() + fields[3].size() + 1 - first));
  const bool marked = marks_entry(fields[4]);
  const std::uint64_t fingerprint = bytes_fingerprint(bytes);
  std::size_t slot = fingerprint & (kTableSlots - 1);
  for (; table_[slot] != 0; slot = (slot + 1) & (kTableSlots - 1)) {
    const std::size_t number = table_[slot] - 1;
    if (fingerprints_[number] == fingerprint && entry_bytes_[number] == bytes) {
      entries_[number].marked = entries_[number].marked || marked;
      ++lines_read_;
      return true;
    }
  }
  std::size_t text_bytes = 0;
  for (std::size_t i = 0; i < 4; ++i) text_bytes += fields[i].size();
  if (entries_.size() == kMostEntries || text_bytes_ + text_bytes > kMostTextBytes) return false;
  // Reserved at the start, the store never moves: its bytes stay where they are.
  const std::size_t at = text_store_.size();
  text_store_.append(bytes);
  const char* const kept = text_store_.data() + at;
  Entry entry;
  entry.marked = marked;
  for (std::size_t i = 0; i < 4; ++i) {
    entry.texts[i] = std::string_view(kept + (fields[i].data() - first), fields[i].size());
  }
  text_bytes_ += text_bytes;
  entries_.push_back(entry);
  entry_bytes_.emplace_back(kept, bytes.size());
  fingerprints_.push_back(fingerprint);
  table_[slot] = static_cast<std::uint32_t>(entries_.size());
  ++lines_read_;
  return true;
}
