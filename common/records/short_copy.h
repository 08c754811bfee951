#pragma once
// Copies of the few bytes of a field between the record layer's buffers, for its bulk
// copy and its views: most fields are a few bytes, where a call of memcpy costs more
// than the copy itself.

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/records/record_channels.h"

namespace record_io {

/// The block that copy_short moves whole.
inline constexpr std::size_t kShortCopyBlock = 32;
static_assert(kBufferPadding >= kShortCopyBlock);

/// Copies `count` bytes from one channel's buffer to another's, at positions before
/// kBufferSize. A field of up to 32 bytes goes in two 16-byte blocks, whatever its
/// length, so that the copy never waits on a guess about it; the bytes past `count`
/// land in the other buffer's room for what follows, or in its padding.
inline void copy_short(char* out, const char* in, std::size_t count) {
#if defined(__SSE2__)
  if (count <= kShortCopyBlock) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
    return;
  }
#endif
  std::memcpy(out, in, count);
}

}  // namespace record_io
