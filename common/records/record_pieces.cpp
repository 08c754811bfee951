// The copy in pieces. The helper threads only read the file and turn bytes into bytes in
// buffers of their own: every write, failure, signal and break is the program's own
// thread's, as in the copy without them.

#include "common/records/record_pieces.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "common/host/interruption.h"
#include "common/records/record_bulk.h"
#include "common/records/record_channels.h"
#include "common/records/record_piece_ring.h"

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
// three 30, four 31, six 33).
constexpr std::size_t kMostHelpers = 3;
// The records of a piece: its bytes and, at most, one more for each comma of its fields
// (a field takes at least three bytes), and room for copy_short's whole blocks.
constexpr std::size_t kRecordsRoom = kBufferSize + kBufferSize / 3 + 1 + kBufferPadding;

// A piece's buffers, taken by a helper, then by the writer.
struct Slot {
  std::unique_ptr<char[]> bytes{new char[kBufferSize + kBufferPadding]};
  std::unique_ptr<char[]> records{new char[kRecordsRoom]};
  std::size_t length = 0;  // of the records, or kNotPlain (also where the read failed)
};

// The records of the piece between two bounds, read with pread.
std::size_t make_piece(int fd, std::uint64_t start, std::uint64_t end, Slot& slot) {
  if (end <= start || end - start > kBufferSize) return kNotPlain;  // no piece its writer noted
  const std::size_t size = static_cast<std::size_t>(end - start);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t count = ::pread(fd, slot.bytes.get() + got, size - got, static_cast<off_t>(start + got));
    if (count < 0 && errno == EINTR) continue;
    // A failed read, or a file shorter than its writer noted: the copy without
    // helpers reads that piece again, and meets what the reader meets there.
    if (count <= 0) return kNotPlain;
    got += static_cast<std::size_t>(count);
  }
  return records_of_plain_piece(slot.bytes.get(), size, slot.records.get());
}

}  // namespace

void copy_plain_pieces_as_records(int from_number, int to_number, std::span<const std::uint64_t> bounds) {
  Channel* const from = reading_channel(from_number);
  Channel* const to = writing_channel(to_number);
  if (from == nullptr || to == nullptr || bounds.size() < 2 || bounds.front() != 0) return;
  if (from->position != 0 || from->length != 0 || from->data_ended) return;
  // One processor is the program's own thread.
  const std::size_t helpers = helpers_to_start(kMostHelpers, 1);
  if (helpers == 0) return;

  std::uint64_t copied = 0;
  {
    const int fd = from->fd;
    PieceRing<Slot> makers(bounds.size() - 1, [fd, bounds](Slot& slot, std::size_t piece) {
      slot.length = make_piece(fd, bounds[piece], bounds[piece + 1], slot);
    });
    makers.start(helpers);
    if (!makers.have_helpers()) return;
    for (std::size_t piece = 0; piece < makers.pieces(); ++piece) {
      const Slot& slot = makers.made(piece);
      if (slot.length == kNotPlain) break;
      put_bytes(*to, slot.records.get(), slot.length);
      makers.taken(piece);
      copied = bounds[piece + 1];
      interruption_point();
    }
  }
  read_on_at(*from, copied);
}
