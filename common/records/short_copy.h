#pragma once
// Copies of the few bytes of a field between the record layer's buffers, for its bulk
// copy and its views: most fields are a few bytes, where a call of memcpy costs more
// than the copy itself.

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace record_io {

/// Copies `count` bytes, in 16-byte blocks when `blocks_fit` (32 bytes from `in` may be
/// read and 32 to `out` written, whatever `count` is).
inline void copy_short(char* out, const char* in, std::size_t count, bool blocks_fit) {
#if defined(__SSE2__)
  if (blocks_fit && count <= 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    if (count > 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)));
    }
    return;
  }
#else
  (void)blocks_fit;
#endif
  std::memcpy(out, in, count);
}

}  // namespace record_io
