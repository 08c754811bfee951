#include "cutorder/entry_fingerprint.h"

#include <cstring>

namespace {

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
std::uint32_t load_half(const char* at) {
  std::uint32_t half;
  std::memcpy(&half, at, sizeof half);
  return half;
}

std::uint64_t mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  value ^= value >> 33;
  return value;
}

// A hash taken a word of bytes at a time.
class WordHash {
 public:
  void take(std::uint64_t word) {
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
    hash_ = (hash_ ^ word) * kMultiplier;
    hash_ ^= hash_ >> 29;
  }
  void take_bytes(std::string_view bytes) {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, at += 8) take(load_word(at));
    // The last bytes without a call to memcpy: two loads that may overlap, or three
    // bytes, cover every byte of the rest (its length is in the hash already).
    if (left >= 4) {
      take((std::uint64_t{load_half(at)} << 32) | load_half(at + left - 4));
    } else if (left > 0) {
      take(std::uint64_t{static_cast<unsigned char>(at[0])} << 16 |
           std::uint64_t{static_cast<unsigned char>(at[left / 2])} << 8 | static_cast<unsigned char>(at[left - 1]));
    }
  }
  std::uint64_t value() const { return mix(hash_); }

 private:
  std::uint64_t hash_ = 0x243f6a8885a308d3ULL;
};

}  // namespace

std::uint64_t entry_fingerprint(const EntryTexts& entry) {
  WordHash hash;
  for (std::string_view text : entry) {
    hash.take(text.size());
    hash.take_bytes(text);
  }
  return hash.value();
}

std::uint64_t bytes_fingerprint(std::string_view bytes) {
  WordHash hash;
  hash.take(bytes.size());
  hash.take_bytes(bytes);
  return hash.value();
}
