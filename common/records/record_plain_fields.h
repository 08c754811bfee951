#pragma once
// Plain fields found in place in a channel's read buffer: a quote, a text without a
// quote or NUL, a quote, then a comma or CR LF, all before the end of the buffer's data.
// read_field gives such a field's text, and write_record writes the text again as the
// same bytes; nearly every field of a job is one. Used by the record layer's bulk copy
// and by its views of the next fields (whose header holds an index of the scan's), never
// above it.
//
// The scan takes 64 bytes at a time and tells every byte's part at once, from masks of
// the quotes, commas, CRs, LFs and NULs: a byte lies inside a field when an odd number
// of quotes stands from the first field's opening quote up to it (a prefix XOR of the
// quote mask), and in a run of plain fields every byte outside them is a comma right
// after a closing quote, or a CR right after one with an LF after it. So the fields and
// their ends come out of a few operations per block, with no branch per field.

#include <cstddef>
#include <cstdint>

#include "common/records/record_channels.h"

namespace record_io {

// What write_record reserves before it writes a record in one piece: each text with
// two quotes and a comma, and the line end. A record that needs more than the buffer
// has left goes out in pieces, which only write_record itself may do.
inline constexpr std::size_t kRoomPerField = 3;
inline constexpr std::size_t kRoomPerRecord = 2;

// A run of plain fields: how many, and how many of them end a line.
struct PlainRun {
  std::size_t count = 0;
  std::size_t line_ends = 0;
};

/// The plain fields whole in buffer[position, end), at most `wanted` of them, from the
/// first on up to the first that is not one: field i ends at ends[i], and the next one
/// begins right after (each position is that of its comma, or of the LF of its line
/// end). `buffer` is a channel's read buffer (kBufferSize bytes), or one of at least
/// that size and `end` bytes or more (a piece read apart); `ends` has room for
/// wanted + kEndsSlack positions, so that a scan may write the positions of a block's
/// fields before it knows how many of them are wanted.
inline constexpr std::size_t kEndsSlack = 64;
PlainRun find_plain_fields(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                           std::uint32_t* ends);

/// Where the fields of a run end, kept a 64-byte block at a time rather than a field at
/// a time: a view of the next fields asks for a few of a cut's 33 fields, and writing
/// out every end cost a third of the scan. Field i ends at
/// block_at[b] + nth_set_bit(block_ends[b], i - block_first[b]) with b = field_block[i].
struct PlainFieldIndex {
  static constexpr std::size_t kMaxFields = 64;
  // Block b of those where fields end: where it starts, its field ends (bit k for the
  // byte at block_at[b] + k), and the number of its first one.
  std::uint32_t block_at[kMaxFields + 1];
  std::uint64_t block_ends[kMaxFields + 1];
  std::uint8_t block_first[kMaxFields + 1];
  // The block where field i ends; the scan fills it 32 entries at a time.
  std::uint8_t field_block[kMaxFields + 32];
};

/// The same run as find_plain_fields, at most `wanted` (up to kMaxFields) fields, its
/// ends in `index`.
PlainRun index_plain_fields(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                            PlainFieldIndex& index);

/// The two builds of that scan, for the tests that hold each to read_field: with SSE2
/// alone, and with AVX2, PCLMUL, BMI and POPCNT where avx2_available() (otherwise it
/// is the SSE2 one). find_plain_fields takes the AVX2 one where it is available.
namespace plain_scan {
bool avx2_available();
PlainRun find_with_sse2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                        std::uint32_t* ends);
PlainRun find_with_avx2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                        std::uint32_t* ends);
PlainRun index_with_sse2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                         PlainFieldIndex& index);
PlainRun index_with_avx2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                         PlainFieldIndex& index);
}  // namespace plain_scan

}  // namespace record_io
