// Whether the processor's PDEP is one to use (common/records/bit_select.h).

#include "common/records/bit_select.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace record_io {

bool fast_bit_deposit_available() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("bmi2")) return false;
  // The vendor (AMD's, or Hygon's of the same cores), then the family, with its
  // extension where the base family is 0Fh.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool amd_cores = (ebx == 0x68747541 && edx == 0x69746e65 && ecx == 0x444d4163) ||  // "AuthenticAMD"
                         (ebx == 0x6f677948 && edx == 0x6e65476e && ecx == 0x656e6975);    // "HygonGenuine"
  if (!amd_cores) return true;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  unsigned family = (eax >> 8) & 0x0F;
  if (family == 0x0F) family += (eax >> 20) & 0xFF;
  return family >= 0x19;
#else
  return false;
#endif
}

}  // namespace record_io
