#pragma once
// Finding the first of a few byte values in a buffer, sixteen bytes at a time: the
// record reader and writer look at every byte of a job, mostly in fields of a few bytes,
// where a call to memchr per byte value costs more than the scan itself, and where one
// block usually holds the whole field.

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

/// The index of the first byte of bytes[0, count) that is one of `values`, or `count`.
template <unsigned char... values>
inline std::size_t find_first_of(const char* bytes, std::size_t count) {
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= count; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i found = (_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(values))) | ...);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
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
