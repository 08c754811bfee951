#pragma once
// A large copy of plain fields as one-field records, in pieces made by several threads:
// the rearrangement's copy of the remaining cuts into the new cuts file, which the
// processor's work paces, not the disk's, wherever the disk is fast.
//
// The writer of the file to copy knows where its records start and whether it wrote
// them as plain fields; it notes that as it writes (PlainPieces). The copy then has
// helper threads read the pieces with pread and turn each into its records
// (records_of_plain_piece), while the program's own thread writes them to the new file
// in order, through its channel, and hears signals and Ctrl+Break between two pieces.
// The bytes of the new file are those of copy_fields_as_records; only the sizes of the
// writes differ, so a failure ("Disk full") comes at another byte of the new file.

#include <cstdint>
#include <span>
#include <vector>

/// The bounds of the pieces of a file being written: offsets where a record starts, each
/// piece between two of them at most a read buffer's size and nothing but whole plain
/// fields. From the first record that is not plain (or is larger than a buffer) on,
/// nothing more is noted: the last bound ends the part that can go in pieces.
class PlainPieces {
 public:
  /// A record starts at `offset` of the file (the offsets rise), and is written as plain
  /// fields or not.
  void record_starts(std::uint64_t offset, bool plain);
  /// The file ends at `offset`.
  void file_ends(std::uint64_t offset);

  std::span<const std::uint64_t> bounds() const { return bounds_; }

 private:
  void end_piece_before(std::uint64_t offset);

  std::vector<std::uint64_t> bounds_;
  std::uint64_t record_start_ = 0;  // of the last record noted
  bool noting_ = true;
};

/// Copies the fields of `from` between bounds.front() and bounds.back() to `to` as
/// one-field records, the same bytes as copy_fields_as_records, and leaves `from` to read
/// on from the end of what it copied: bounds.back(), or the first piece that turned out
/// not to be plain fields. `from` must be open for reading with nothing read yet, and
/// bounds.front() 0; otherwise, or without threads to help, nothing is copied. The
/// caller finishes the copy with copy_fields_as_records.
void copy_plain_pieces_as_records(int from, int to, std::span<const std::uint64_t> bounds);
