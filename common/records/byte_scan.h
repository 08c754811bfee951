#pragma once
// Finding byte values in a buffer, sixteen bytes at a time: the record reader and writer
// look at every byte of a job, mostly in fields of a few bytes, where a call to memchr
// per byte value costs more than the scan itself, and where one block usually holds the
// whole field. One primitive, the mask of the bytes of a block that are one of a few
// values, serves the search for the first of them and the scan of whole records.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;

/// High bit set in each byte of `word` that equals `value`. Only the lowest flagged byte
/// is sure (a borrow can flag a byte above a match), which is all a search needs.
inline std::uint64_t equal_bytes(std::uint64_t word, unsigned char value) {
  const std::uint64_t x = word ^ (kOnes * value);
  return (x - kOnes) & ~x & kHighs;
}

/// Bit i set where bytes[i] is one of `values`, for the 16 bytes at `bytes`.
template <unsigned char... values>
inline unsigned match16(const char* bytes) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i found = (_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(values))) | ...);
  return static_cast<unsigned>(_mm_movemask_epi8(found));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (((byte == values) || ...)) mask |= 1u << i;
  }
  return mask;
#endif
}

/// Bit i set where bytes[i] is one of `values`, for the 64 bytes at `bytes`.
template <unsigned char... values>
inline std::uint64_t match64(const char* bytes) {
  return std::uint64_t{match16<values...>(bytes)} | std::uint64_t{match16<values...>(bytes + 16)} << 16 |
         std::uint64_t{match16<values...>(bytes + 32)} << 32 | std::uint64_t{match16<values...>(bytes + 48)} << 48;
}

/// The index of the first byte of bytes[0, count) that is one of `values`, or `count`.
template <unsigned char... values>
inline std::size_t find_first_of(const char* bytes, std::size_t count) {
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= count; at += 16) {
    const unsigned mask = match16<values...>(bytes + at);
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= count; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      const std::uint64_t found = (equal_bytes(word, values) | ...);
      if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found) >> 3);
    }
  }
  for (; at < count; ++at) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (((byte == values) || ...)) return at;
  }
  return count;
}

}  // namespace byte_scan
