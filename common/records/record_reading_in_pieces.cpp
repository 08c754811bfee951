// Reading in pieces. A helper makes piece k in five steps: it reads the piece and a little
// of what follows it (the overhang, more of it when the last record needs it) with pread,
// counts the piece's quotes, waits for the count of
// quotes before the piece from the helper of piece k-1 and hands on the count before
// piece k+1, finds where the piece's first record would start, and reads the records
// from there as plain fields while they start inside the piece.

#include "common/records/record_reading_in_pieces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/host/interruption.h"
#include "common/records/record_cache_release.h"
#include "common/records/record_channels.h"
#include "common/records/record_piece_ring.h"

using namespace record_io;

namespace {

// As for the copy in pieces: three helpers keep up with the program's thread writing.
constexpr std::size_t kMostHelpers = 3;
// The count of quotes before a piece that could not be had (its reads failed).
constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

std::uint64_t count_quotes(const char* bytes, std::size_t size) {
  std::uint64_t count = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Per byte lane, up to 255 blocks at a time, then the lanes summed.
  const __m128i quote = _mm_set1_epi8('"');
  while (at + 16 <= size) {
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t blocks = 0; blocks < 255 && at + 16 <= size; ++blocks, at += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, quote));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; at < size; ++at) count += bytes[at] == '"';
  return count;
}

// Where quote number `wanted` (from 0) of bytes[0, size) stands, or size.
std::size_t quote_at(const char* bytes, std::size_t size, std::uint64_t wanted) {
  std::size_t at = 0;
  for (;; ++at, --wanted) {
    const void* found = std::memchr(bytes + at, '"', size - at);
    if (found == nullptr) return size;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
    if (wanted == 0) return at;
  }
}

struct Slot {
  std::unique_ptr<char[]> bytes;
  std::unique_ptr<char[]> made;    // what was made of each record, one after the other
  std::vector<MadeRecord> records;
  std::uint64_t start = 0;  // of the first record, in the file
  std::uint64_t end = 0;    // after the last record
  bool usable = false;      // start and end are known
};

// The count of quotes before the end of a piece, handed from its helper to the next one.
struct alignas(64) QuotesBefore {
  std::atomic<std::size_t> piece{0};  // plus one, once counted
  std::uint64_t quotes = 0;
};

class PieceReader {
 public:
  PieceReader(int fd, std::uint64_t file_size, std::size_t fields, const RecordsInPieces& job,
              std::size_t piece_size, std::size_t helpers)
      : fd_(fd),
        file_size_(file_size),
        fields_(fields),
        job_(job),
        piece_size_(piece_size),
        // The record scan takes a buffer of a channel's size at least.
        room_(std::max(kBufferSize, piece_size + kPieceOverhang) + kBufferPadding),
        // At most two pieces a helper are in the ring at once; an entry is read by the
        // next piece's helper long before a piece that many later counts into it.
        counts_(4 * helpers + 2),
        ring_((file_size + piece_size - 1) / piece_size, [this](Slot& slot, std::size_t piece) { make(slot, piece); }) {
    ring_.start(helpers);
  }

  PieceRing<Slot>& ring() { return ring_; }

 private:
  void make(Slot& slot, std::size_t piece) {
    if (!slot.bytes) {
      slot.bytes.reset(new char[room_]);
      slot.made.reset(new char[2 * room_]);
    }
    slot.usable = false;
    slot.records.clear();
    const std::uint64_t begin = static_cast<std::uint64_t>(piece) * piece_size_;
    const std::size_t own = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size_, file_size_ - begin));
    // The piece and a little of the next one, for its last record; more only when that
    // record needs it: the bytes past a piece are the next helper's too.
    const std::size_t most =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece_size_ + kPieceOverhang, file_size_ - begin));
    std::size_t size = std::min(own + kFirstOverhang, most);
    const bool read = read_at(slot.bytes.get(), size, begin);

    // The quotes before this piece, and those before the next one for its helper.
    std::uint64_t before = 0;
    if (piece > 0) {
      const QuotesBefore& told = counts_[(piece - 1) % counts_.size()];
      if (!ring_.wait_for_helpers([&] { return told.piece.load(std::memory_order_acquire) == piece; })) return;
      before = told.quotes;
    }
    QuotesBefore& tell = counts_[piece % counts_.size()];
    tell.quotes = read && before != kUnknown ? before + count_quotes(slot.bytes.get(), own) : kUnknown;
    tell.piece.store(piece + 1, std::memory_order_release);
    ring_.tell_helpers();
    if (!read || before == kUnknown) return;

    const char* const bytes = slot.bytes.get();
    std::size_t position = piece == 0 ? 0 : first_record_at(bytes, own, before);
    if (position >= own) return;  // no record starts in the piece, as far as its quotes tell
    // The reader ends the file's data at an end mark.
    const auto data_end_of = [&](std::size_t from) {
      const void* mark = std::memchr(bytes + from, 0x1A, size - from);
      return mark != nullptr ? static_cast<std::size_t>(static_cast<const char*>(mark) - bytes) : size;
    };
    std::size_t data_end = data_end_of(0);
    slot.start = begin + position;
    // Kept apart and stored at the end: the program's thread looks at the slot while it
    // waits for it.
    std::vector<MadeRecord> records = std::move(slot.records);
    char* made = slot.made.get();
    FieldsView record(fields_);
    while (position < own) {
      if (!view_plain_fields(bytes, position, data_end, record)) {
        // The last record may reach past what was read: the rest of the overhang.
        if (data_end < size || size == most || !read_at(slot.bytes.get() + size, most - size, begin + size)) break;
        const std::size_t extended_from = size;
        size = most;
        data_end = data_end_of(extended_from);
        continue;
      }
      const std::size_t length = record.bytes().size();
      const MadeRecord made_record = job_.make(record, made);
      assert(made_record.length <= 2 * length);
      made += made_record.length;
      records.push_back(made_record);
      position += length;
    }
    slot.records = std::move(records);
    slot.end = begin + position;
    slot.usable = true;
  }

  // Where the first record that opens in a piece would start, in a file of plain fields
  // with `before` quotes before the piece: every field has two, so the next field to open
  // is number ceil(before / 2), and its record's first field is the next multiple of
  // `fields` from it, whose opening quote is quote 2 * that field of the file.
  std::size_t first_record_at(const char* bytes, std::size_t own, std::uint64_t before) const {
    const std::uint64_t next_field = (before + 1) / 2;
    const std::uint64_t first_field = (next_field + fields_ - 1) / fields_ * fields_;
    return quote_at(bytes, own, 2 * first_field - before);
  }

  bool read_at(char* into, std::size_t size, std::uint64_t offset) const {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t count = ::pread(fd_, into + got, size - got, static_cast<off_t>(offset + got));
      if (count < 0 && errno == EINTR) continue;
      // A failed read, or a file shorter than it was: the reader reads there itself.
      if (count <= 0) return false;
      got += static_cast<std::size_t>(count);
    }
    return true;
  }

  const int fd_;
  const std::uint64_t file_size_;
  const std::size_t fields_;
  const RecordsInPieces& job_;
  const std::size_t piece_size_;
  const std::size_t room_;
  std::vector<QuotesBefore> counts_;
  PieceRing<Slot> ring_;  // last: its helpers use everything above
};

}  // namespace

namespace {

// The bytes of a piece's records to their channels, a run of records for the same one at
// a time.
void write_piece(const Slot& slot, std::span<Channel* const> to) {
  const char* at = slot.made.get();
  for (std::size_t first = 0; first < slot.records.size();) {
    const std::uint32_t output = slot.records[first].output;
    assert(output < to.size());
    std::size_t length = 0;
    std::size_t next = first;
    for (; next < slot.records.size() && slot.records[next].output == output; ++next) length += slot.records[next].length;
    put_bytes(*to[output], at, length);
    at += length;
    first = next;
  }
}

}  // namespace

std::size_t read_records_in_pieces(int from_number, std::span<const int> to_numbers, std::size_t fields,
                                   RecordsInPieces& job, const PieceReading& how) {
  Channel* const from = reading_channel(from_number);
  std::vector<Channel*> to;
  for (const int number : to_numbers) {
    to.push_back(writing_channel(number));
    if (to.back() == nullptr) return 0;
  }
  if (from == nullptr || to.empty() || how.piece_size == 0) return 0;
  if (from->position != 0 || from->length != 0 || from->data_ended) return 0;
  struct stat info;
  if (::fstat(from->fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  if (file_size < kLeastPieces * how.piece_size) return 0;
  const std::size_t helpers = helpers_to_start(kMostHelpers, how.own_threads);
  if (helpers == 0) return 0;

  std::uint64_t read_to = 0;  // where the records taken end
  std::size_t taken = 0;
  {
    PieceReader reader(from->fd, file_size, fields, job, how.piece_size, helpers);
    PieceRing<Slot>& ring = reader.ring();
    if (!ring.have_helpers()) return 0;
    for (std::size_t piece = 0; piece < ring.pieces(); ++piece) {
      const Slot& slot = ring.made(piece);
      // A piece that stopped before its end ended before the next one's first record.
      if (!slot.usable || slot.start != read_to) break;
      write_piece(slot, to);
      read_to = slot.end;
      if (how.release_behind != nullptr) how.release_behind->read_up_to(read_to);
      taken += slot.records.size();
      job.piece_written(slot.records);
      ring.taken(piece);  // the slot is a helper's again
      interruption_point();
    }
  }
  read_on_at(*from, read_to);
  return taken;
}
