// The scan of plain fields with AVX2 (two 32-byte compares per mask and block), PCLMUL
// (the prefix XOR in one carry-less multiplication), BMI and POPCNT. The build gives
// this file those instructions alone; the program takes it only on a processor that
// has them all.

#include "common/records/record_plain_fields.h"

#if defined(__AVX2__) && defined(__PCLMUL__) && defined(__BMI__) && defined(__POPCNT__)

#include <immintrin.h>

namespace record_io {

namespace {

constexpr std::size_t kScanBufferSize = kBufferSize;

// Bit i: an odd number of bits 0 to i of `bits` are set: `bits` times all ones, carry-less.
inline std::uint64_t prefix_xor(std::uint64_t bits) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)), _mm_set1_epi8(static_cast<char>(0xFF)), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

inline std::uint64_t mask_of(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

inline std::size_t count_bits(std::uint64_t bits) { return static_cast<std::size_t>(_mm_popcnt_u64(bits)); }

struct BlockMasks {
  std::uint64_t quotes, commas, crs, lfs, nuls;
};

inline BlockMasks classify(const char* bytes) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  const auto mask_of_value = [&](char value) {
    const __m256i repeated = _mm256_set1_epi8(value);
    return mask_of(_mm256_cmpeq_epi8(low, repeated), _mm256_cmpeq_epi8(high, repeated));
  };
  return {mask_of_value('"'), mask_of_value(','), mask_of_value('\r'), mask_of_value('\n'), mask_of_value(0)};
}

}  // namespace

#include "common/records/record_plain_scan.inc"

namespace plain_scan {

bool avx2_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}

PlainRun find_with_avx2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                        std::uint32_t* ends) {
  return scan_plain_fields(buffer, position, end, wanted, ends);
}

PlainRun index_with_avx2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                         PlainFieldIndex& index) {
  return index_plain_fields_in_blocks(buffer, position, end, wanted, index);
}

}  // namespace plain_scan

}  // namespace record_io

#else

namespace record_io::plain_scan {

// Built without those instructions (another processor family, or a compiler without
// them): the SSE2 scan is the only one.
bool avx2_available() { return false; }

PlainRun find_with_avx2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                        std::uint32_t* ends) {
  return find_with_sse2(buffer, position, end, wanted, ends);
}

PlainRun index_with_avx2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                         PlainFieldIndex& index) {
  return index_with_sse2(buffer, position, end, wanted, index);
}

}  // namespace record_io::plain_scan

#endif
