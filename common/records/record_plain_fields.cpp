// The scan of plain fields for every x86-64 (SSE2), and the choice of the build that
// the processor runs best.

#include "common/records/record_plain_fields.h"

#include "common/records/byte_scan.h"

namespace record_io {

namespace {

constexpr std::size_t kScanBufferSize = kBufferSize;

// Bit i: an odd number of bits 0 to i of `bits` are set.
inline std::uint64_t prefix_xor(std::uint64_t bits) {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  bits ^= bits << 32;
  return bits;
}

// Without POPCNT: the bits of each byte summed in parallel, then the bytes' sums.
inline std::size_t count_bits(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((bits * 0x0101010101010101ull) >> 56);
}

struct BlockMasks {
  std::uint64_t quotes, commas, crs, lfs, nuls;
};

inline BlockMasks classify(const char* bytes) {
  return {byte_scan::match64<'"'>(bytes), byte_scan::match64<','>(bytes), byte_scan::match64<'\r'>(bytes),
          byte_scan::match64<'\n'>(bytes), byte_scan::match64<0>(bytes)};
}

}  // namespace

#include "common/records/record_plain_scan.inc"

namespace plain_scan {

PlainRun find_with_sse2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                        std::uint32_t* ends) {
  return scan_plain_fields(buffer, position, end, wanted, ends);
}

PlainRun index_with_sse2(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                         PlainFieldIndex& index) {
  return index_plain_fields_in_blocks(buffer, position, end, wanted, index);
}

}  // namespace plain_scan

namespace {

using Scan = PlainRun (*)(const char*, std::size_t, std::size_t, std::size_t, std::uint32_t*);

using IndexScan = PlainRun (*)(const char*, std::size_t, std::size_t, std::size_t, PlainFieldIndex&);

Scan best_scan() {
  if (plain_scan::avx2_available()) return plain_scan::find_with_avx2;
  return plain_scan::find_with_sse2;
}

IndexScan best_index_scan() {
  if (plain_scan::avx2_available()) return plain_scan::index_with_avx2;
  return plain_scan::index_with_sse2;
}

}  // namespace

PlainRun find_plain_fields(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                           std::uint32_t* ends) {
  static const Scan scan = best_scan();
  return scan(buffer, position, end, wanted, ends);
}

PlainRun index_plain_fields(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                            PlainFieldIndex& index) {
  static const IndexScan scan = best_index_scan();
  return scan(buffer, position, end, wanted, index);
}

}  // namespace record_io
