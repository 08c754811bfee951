#pragma once
// The place of the n-th set bit of a word: how a view of the next fields finds a field's
// end among the field ends of a 64-byte block, which its scan keeps as one mask a block.
//
// PDEP does it in one instruction, but only where the processor has a fast one: it is
// microcoded (hundreds of cycles) on AMD processors before family 19h (Zen 3). Elsewhere
// the lower bits are cleared one at a time, a few per field in blocks of short fields.

#include <cstdint>

namespace record_io {

/// Whether PDEP is there and takes a few cycles; fixed for the run of the program.
bool fast_bit_deposit_available();
inline const bool kFastBitDeposit = fast_bit_deposit_available();

/// The index of the set bit of `bits` that has `n` set bits below it; `bits` has more
/// than `n` set bits. The two ways, each for the tests; nth_set_bit takes the right one.
inline unsigned nth_set_bit_by_clearing(std::uint64_t bits, unsigned n) {
  for (; n != 0; --n) bits &= bits - 1;
  return static_cast<unsigned>(__builtin_ctzll(bits));
}

#if defined(__x86_64__)
/// Only where the processor has BMI2. In assembly, so that the callers need not be built
/// for it: the flag has checked the processor.
inline unsigned nth_set_bit_by_deposit(std::uint64_t bits, unsigned n) {
  // PDEP puts the bit 1 << n at the place of the n-th set bit of `bits`.
  std::uint64_t deposited;
  asm("pdep %2, %1, %0" : "=r"(deposited) : "r"(std::uint64_t{1} << n), "r"(bits));
  return static_cast<unsigned>(__builtin_ctzll(deposited));
}
#endif

inline unsigned nth_set_bit(std::uint64_t bits, unsigned n) {
#if defined(__x86_64__)
  if (kFastBitDeposit) return nth_set_bit_by_deposit(bits, n);
#endif
  return nth_set_bit_by_clearing(bits, n);
}

}  // namespace record_io
