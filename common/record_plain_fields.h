#pragma once
// Plain fields found in place in a channel's read buffer: a quote, a text without a
// quote or NUL, a quote, then a comma or CR LF, all before the end of the buffer's data.
// read_field gives such a field's text, and write_record writes the text again as the
// same bytes; nearly every field of a job is one. Used by the record layer's bulk copy
// and by its views of the next fields, never above it.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/record_channels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace record_io {

// What write_record reserves before it writes a record in one piece: each text with
// two quotes and a comma, and the line end. A record that needs more than the buffer
// has left goes out in pieces, which only write_record itself may do.
inline constexpr std::size_t kRoomPerField = 3;
inline constexpr std::size_t kRoomPerRecord = 2;

// The quotes and NUL bytes of a read buffer from a position on, in order. A plain
// field is two of them, the opening and the closing quote, and the next one must open
// the next field right after the comma or CR LF; so one pass over 64-byte blocks finds
// every field without a search per field.
class QuoteScan {
 public:
  static_assert(kBufferSize % 64 == 0, "blocks never reach past the buffer");

  QuoteScan(const char* buffer, std::size_t from, std::size_t end)
      : buffer_(buffer), end_(end), block_(from & ~std::size_t{63}) {
    bits_ = mask_at(block_) & (~std::uint64_t{0} << (from - block_));
  }

  /// The position of the next quote or NUL, or the end of the buffer's data.
  std::size_t next() {
    while (bits_ == 0) {
      block_ += 64;
      if (block_ >= end_) return end_;
      bits_ = mask_at(block_);
    }
    const std::size_t at = block_ + static_cast<std::size_t>(std::countr_zero(bits_));
    bits_ &= bits_ - 1;
    return at;
  }

 private:
  // Bit i: byte block + i is a quote or NUL and lies before the end of the data. The
  // bytes past the end are still inside the buffer, whose size is a multiple of 64.
  std::uint64_t mask_at(std::size_t block) const {
    if (block >= end_) return 0;
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer_ + block + 16 * part));
      const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                         _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
      mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * part);
    }
#else
    for (std::size_t i = 0; i < 64; ++i) {
      const char byte = buffer_[block + i];
      if (byte == '"' || byte == 0) mask |= std::uint64_t{1} << i;
    }
#endif
    if (end_ - block < 64) mask &= (std::uint64_t{1} << (end_ - block)) - 1;
    return mask;
  }

  const char* buffer_;
  std::size_t end_;
  std::size_t block_;
  std::uint64_t bits_ = 0;
};

// A plain field whole in the buffer: its opening and closing quotes, and where the
// next field begins (after the comma or CR LF).
struct PlainField {
  std::size_t open = 0;
  std::size_t close = 0;
  std::size_t next = 0;
  bool line_end = false;

  std::size_t text_size() const { return close - open - 1; }
};

// The plain fields of buffer[position, end), one after the other. Once a field is not
// plain (or not whole) the reader is done: the caller goes on through read_field.
class PlainFieldReader {
 public:
  PlainFieldReader(const char* buffer, std::size_t position, std::size_t end)
      : buffer_(buffer), end_(end), position_(position), quotes_(buffer, position, end) {}

  bool next(PlainField& field) {
    const std::size_t open = position_;
    if (open >= end_ || quotes_.next() != open || buffer_[open] != '"') return false;
    const std::size_t close = quotes_.next();
    if (close >= end_ || buffer_[close] != '"') return false;  // cut off, or a NUL
    // A comma, or CR and LF, both within the buffer.
    if (close + 1 < end_ && buffer_[close + 1] == ',') {
      field = PlainField{open, close, close + 2, false};
    } else if (close + 2 < end_ && buffer_[close + 1] == '\r' && buffer_[close + 2] == '\n') {
      field = PlainField{open, close, close + 3, true};
    } else {
      return false;
    }
    position_ = field.next;
    return true;
  }

 private:
  const char* buffer_;
  std::size_t end_;
  std::size_t position_;
  QuoteScan quotes_;
};

}  // namespace record_io
