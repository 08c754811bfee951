#pragma once
// A large record file read in pieces on helper threads: the passes of the preparation
// and the deletion over the cuts file, which the record reader on one thread paced, not
// the disk.
//
// A piece is a stretch of the file, and its records are those that start in it. Where
// the first of them starts cannot be told from the piece alone: a quote decides whether
// a comma or a line end ends a field. So each helper counts the quotes of its piece, and
// from the quotes of all the pieces before it tells where its first record starts in a
// file of plain fields, each a quote, a text without a quote or NUL, and a quote. That is
// only a guess, and it is checked: the program's thread takes a piece only where it
// starts where the piece before it ended, and every piece is read as plain fields alone,
// so each piece taken follows from the file's start as the reader reads it. At the first
// piece that fails the check, or that stops at a record that is not plain fields (or at an
// end mark, or at the file's end inside a record), the channel is left to read on from
// there with the reader, which meets what is there as before.
//
// The helpers only read the file and turn records into bytes in buffers of their own:
// every write, failure, signal and break is the program's own thread's.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/records/record_channels.h"
#include "common/records/record_view.h"

class CacheRelease;  // common/records/record_cache_release.h

/// What a helper made of one record: the bytes for one of the job's outputs.
struct MadeRecord {
  std::uint32_t output = 0;  // index into the channels the bytes go to
  std::uint32_t length = 0;
};

/// What a job makes of each record, on the helpers, and does after each piece, on the
/// program's thread.
class RecordsInPieces {
 public:
  virtual ~RecordsInPieces() = default;
  /// On a helper thread: the bytes that `record` (in place, plain fields) gives for one
  /// of the outputs, put at `out`, at most twice record.bytes().size() of them. It must
  /// not throw, and reads nothing that the program's thread changes meanwhile.
  virtual MadeRecord make(const FieldsView& record, char* out) const = 0;
  /// On the program's thread, once the bytes of a piece's records are written: what was
  /// made of each, in their order.
  virtual void piece_written(std::span<const MadeRecord> records) = 0;
};

namespace record_io {
/// The pieces of a file read in pieces, and what a piece may take past its end to finish
/// its last record, of which it reads the first kFirstOverhang bytes at once.
inline constexpr std::size_t kReadPieceSize = kBufferSize;
inline constexpr std::size_t kPieceOverhang = 16 * 1024;
inline constexpr std::size_t kFirstOverhang = 1024;  // read with the piece; the rest when needed
/// A file of fewer pieces is read by the reader alone: starting the helpers would cost
/// more than they save.
inline constexpr std::size_t kLeastPieces = 4;
}  // namespace record_io

/// How a file is read in pieces: the size of a piece, the threads of the program's own
/// that stay busy beside the helpers (its own thread among them), whose processors the
/// helpers leave to them, and, for a file read for the last time, what frees its cached
/// pages behind the pieces taken (common/records/record_cache_release.h).
struct PieceReading {
  std::size_t piece_size = record_io::kReadPieceSize;
  std::size_t own_threads = 1;
  CacheRelease* release_behind = nullptr;
};

/// Reads the records of `fields` fields each of the reading channel `from` (open, nothing
/// read yet) in pieces, and writes what job.make gives for each to the writing channel
/// to[output], in the records' order, with job.piece_written after each
/// piece and a break heard between two pieces. It leaves `from` to read on from the first
/// record it did not take, or from the end of the file as it stood when it began: the
/// caller reads on from there with read_fields and does with each record what make does.
/// Without a processor to spare for a helper, without a thread (a process limit), or for
/// a file of fewer than kLeastPieces pieces, it takes nothing. Returns the records it took.
std::size_t read_records_in_pieces(int from, std::span<const int> to, std::size_t fields, RecordsInPieces& job,
                                   const PieceReading& how = {});
