// The copy in pieces. The helper threads only read the file and turn bytes into bytes in
// buffers of their own: every write, failure, signal and break is the program's own
// thread's, as in the copy without them.

#include "common/records/record_pieces.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/host/interruption.h"
#include "common/records/record_bulk.h"
#include "common/records/record_channels.h"
#include "common/records/record_threads.h"

using namespace record_io;

void PlainPieces::record_starts(std::uint64_t offset, bool plain) {
  if (!noting_) return;
  if (bounds_.empty()) {
    noting_ = offset == 0 && plain;
    if (noting_) bounds_.push_back(0);
    record_start_ = offset;
    return;
  }
  end_piece_before(offset);
  if (!noting_) return;
  if (!plain) {
    if (bounds_.back() != offset) bounds_.push_back(offset);
    noting_ = false;
  }
  record_start_ = offset;
}

void PlainPieces::file_ends(std::uint64_t offset) {
  if (!noting_ || bounds_.empty()) return;
  end_piece_before(offset);
  if (noting_ && bounds_.back() != offset) bounds_.push_back(offset);
  noting_ = false;
}

// The last record noted ends at `offset`: when the piece cannot hold it as well, the
// piece ends where it starts, and a record larger than a piece ends the noting there.
void PlainPieces::end_piece_before(std::uint64_t offset) {
  if (offset - bounds_.back() <= kBufferSize) return;
  if (record_start_ != bounds_.back()) bounds_.push_back(record_start_);
  if (offset - record_start_ > kBufferSize) noting_ = false;
}

namespace {

// Three helpers keep up with the program's thread writing the pieces; more only spin
// beside it, and slow it where they share its core (at 100,000 cuts: one 40 ms, two or
// three 30, four 31, six 33). Each helper has two pieces' room, so that it never waits
// for the writer while the writer has a piece to write.
constexpr std::size_t kMostHelpers = 3;
// The records of a piece: its bytes and, at most, one more for each comma of its fields
// (a field takes at least three bytes), and room for copy_short's whole blocks.
constexpr std::size_t kRecordsRoom = kBufferSize + kBufferSize / 3 + 1 + kBufferPadding;

std::size_t helpers_to_start() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const long processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  // One processor is the program's own thread; with no other, the copy without helpers
  // is as fast.
  return std::min<std::size_t>(kMostHelpers, processors > 1 ? static_cast<std::size_t>(processors - 1) : 0);
}

// A piece's buffers, taken by a helper, then by the writer.
struct Slot {
  std::unique_ptr<char[]> bytes{new char[kBufferSize + kBufferPadding]};
  std::unique_ptr<char[]> records{new char[kRecordsRoom]};
  std::size_t length = 0;                 // of the records, or kNotPlain (also where the read failed)
  std::atomic<std::size_t> made_piece{0};  // the number of the piece it holds, plus one, once made
};

class PieceMakers {
 public:
  PieceMakers(int fd, std::span<const std::uint64_t> bounds, std::size_t helpers)
      : fd_(fd), bounds_(bounds), slots_(2 * helpers) {
    try {
      for (std::size_t i = 0; i < helpers; ++i) threads_.push_back(thread_without_signals([this] { make_pieces(); }));
    } catch (const std::system_error&) {
      // No more threads (a process limit): those started do the work.
    }
  }

  ~PieceMakers() {
    stop_.store(true);
    wake(mutex_, slot_freed_);
    for (std::thread& thread : threads_) thread.join();
  }

  PieceMakers(const PieceMakers&) = delete;
  PieceMakers& operator=(const PieceMakers&) = delete;

  bool have_helpers() const { return !threads_.empty(); }
  std::size_t pieces() const { return bounds_.size() - 1; }

  /// Piece `piece`, once made; the pieces are asked for in their order.
  const Slot& made(std::size_t piece) {
    const Slot& slot = slots_[piece % slots_.size()];
    wait_until([&] { return slot.made_piece.load(std::memory_order_acquire) == piece + 1; }, mutex_, piece_made_);
    return slot;
  }

  /// The piece is written: its slot takes a later one.
  void written(std::size_t piece) {
    written_.store(piece + 1, std::memory_order_release);
    wake(mutex_, slot_freed_);
  }

 private:
  void make_pieces() {
    for (;;) {
      const std::size_t piece = next_.fetch_add(1);
      if (piece >= pieces()) return;
      // Its slot is free once the piece that had it before is written.
      wait_until(
          [&] { return stop_.load() || piece < written_.load(std::memory_order_acquire) + slots_.size(); }, mutex_,
          slot_freed_);
      if (stop_.load()) return;
      Slot& slot = slots_[piece % slots_.size()];
      slot.length = make(slot, piece);
      slot.made_piece.store(piece + 1, std::memory_order_release);
      wake(mutex_, piece_made_);
    }
  }

  std::size_t make(Slot& slot, std::size_t piece) const {
    const std::uint64_t start = bounds_[piece];
    const std::uint64_t end = bounds_[piece + 1];
    if (end <= start || end - start > kBufferSize) return kNotPlain;  // no piece its writer noted
    const std::size_t size = static_cast<std::size_t>(end - start);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t count = ::pread(fd_, slot.bytes.get() + got, size - got, static_cast<off_t>(start + got));
      if (count < 0 && errno == EINTR) continue;
      // A failed read, or a file shorter than its writer noted: the copy without
      // helpers reads that piece again, and meets what the reader meets there.
      if (count <= 0) return kNotPlain;
      got += static_cast<std::size_t>(count);
    }
    return records_of_plain_piece(slot.bytes.get(), size, slot.records.get());
  }

  const int fd_;
  const std::span<const std::uint64_t> bounds_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;  // only for the sleeps of wait_until
  std::condition_variable piece_made_;
  std::condition_variable slot_freed_;
  std::atomic<std::size_t> next_{0};     // the next piece for a helper to take
  std::atomic<std::size_t> written_{0};  // pieces written so far
  std::atomic<bool> stop_{false};
};

}  // namespace

void copy_plain_pieces_as_records(int from_number, int to_number, std::span<const std::uint64_t> bounds) {
  Channel* const from = reading_channel(from_number);
  Channel* const to = writing_channel(to_number);
  if (from == nullptr || to == nullptr || bounds.size() < 2 || bounds.front() != 0) return;
  if (from->position != 0 || from->length != 0 || from->data_ended) return;
  const std::size_t helpers = helpers_to_start();
  if (helpers == 0) return;

  std::uint64_t copied = 0;
  {
    PieceMakers makers(from->fd, bounds, helpers);
    if (!makers.have_helpers()) return;
    for (std::size_t piece = 0; piece < makers.pieces(); ++piece) {
      const Slot& slot = makers.made(piece);
      if (slot.length == kNotPlain) break;
      put_bytes(*to, slot.records.get(), slot.length);
      makers.written(piece);
      copied = bounds[piece + 1];
      interruption_point();
    }
  }
  read_on_at(*from, copied);
}
