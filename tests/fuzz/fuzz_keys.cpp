// The key decoder on arbitrary terminal bytes with quiet times between them. It must
// never crash, every key must be well formed, a quiet time of kEscQuiet must leave no
// sequence pending, and no key may come from nothing.
//
// Input: each byte is fed, except that FFh followed by a byte n means "n milliseconds
// pass without a byte" (FFh never comes from a UTF-8 terminal, so nothing is lost).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/console/keys.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr unsigned char kQuietMarker = 0xFF;

void check_well_formed(const DosKey& key) {
  const std::string text = key.text();
  if (key.code != 0) {
    if (key.scan != 0) property_broken("a character key carries a scan code", text);
    if (text.size() != 1 || static_cast<unsigned char>(text[0]) != key.code)
      property_broken("text() of a character key is not its one byte", text);
  } else {
    if (text.size() != 2 || text[0] != '\0' || static_cast<unsigned char>(text[1]) != key.scan)
      property_broken("text() of an extended key is not 0 and its scan code", text);
  }
}

// Takes every ready key into `keys`; returns how many there were.
std::size_t drain(KeyDecoder& decoder, std::vector<DosKey>& keys) {
  std::size_t count = 0;
  while (const auto key = decoder.next()) {
    check_well_formed(*key);
    keys.push_back(*key);
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  std::size_t bytes_fed = 0;
  std::vector<DosKey> keys;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == kQuietMarker && i + 1 < size) {
      const bool was_idle = !decoder.pending();
      decoder.idle(std::chrono::milliseconds(data[++i]));
      if (drain(decoder, keys) != 0 && was_idle) property_broken("a quiet time with nothing pending gave a key");
      continue;
    }
    const bool was_idle = !decoder.pending();
    decoder.feed(data[i]);
    ++bytes_fed;
    const std::size_t got = drain(decoder, keys);
    // A printable ASCII byte outside a sequence is that character, at once.
    if (was_idle && data[i] >= 0x20 && data[i] < 0x7f) {
      if (got != 1 || keys.back() != plain(data[i]) || decoder.pending())
        property_broken("a printable byte was not its own key at once", std::string(1, static_cast<char>(data[i])));
    }
    if (keys.size() > bytes_fed) property_broken("more keys than bytes");
  }
  decoder.idle(KeyDecoder::kEscQuiet);
  drain(decoder, keys);
  if (decoder.pending()) property_broken("a sequence is still pending after the Esc quiet time");
  if (keys.size() > bytes_fed) property_broken("more keys than bytes");
  return 0;
}
