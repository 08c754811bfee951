// The scan of plain fields (see record_plain_fields.h).

#include "common/record_plain_fields.h"

#include <bit>
#include <cstring>

#include "common/byte_scan.h"

namespace record_io {

namespace {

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

}  // namespace

PlainRun find_plain_fields(const char* buffer, std::size_t position, std::size_t end, std::size_t wanted,
                           std::uint32_t* ends) {
  PlainRun run;
  if (wanted == 0 || position >= end || buffer[position] != '"') return run;
  // What a block hands to the next: whether its last byte is inside a field, whether it
  // is a closing quote, and whether it is a control byte after one.
  std::uint64_t inside = 0;
  std::uint64_t close_carry = 0;
  std::uint64_t control_carry = 0;
  for (std::size_t at = position; at < end; at += 64) {
    const char* bytes = buffer + at;
    // The blocks start at the first field, so the last one of a buffer may reach past
    // it; its bytes past the data are never looked at.
    alignas(16) char tail[64];
    if (at + 64 > kBufferSize) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, bytes, end - at);
      bytes = tail;
    }
    const std::uint64_t in_data = end - at >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (end - at)) - 1;
    const std::uint64_t quotes = byte_scan::match64<'"'>(bytes);
    const std::uint64_t commas = byte_scan::match64<','>(bytes);
    const std::uint64_t controls = byte_scan::controls64(bytes);

    const std::uint64_t in_field = prefix_xor(quotes) ^ inside;  // opening quote and text
    inside = 0 - (in_field >> 63);
    const std::uint64_t closing = quotes & ~in_field;
    const std::uint64_t after_close = (closing << 1) | close_carry;
    close_carry = closing >> 63;
    const std::uint64_t control_after_close = after_close & controls;
    const std::uint64_t line_end = (control_after_close << 1) | control_carry;  // the LF of CR LF
    control_carry = control_after_close >> 63;
    const std::uint64_t outside = ~(in_field | quotes);
    // Every byte outside the fields is a comma or control byte after a closing quote, or
    // a control byte after such a one; no control byte is inside.
    const std::uint64_t bad = ((after_close & ~(commas | controls)) | (line_end & ~controls) |
                               (outside ^ (after_close | line_end)) | (in_field & controls)) & in_data;
    // None of the fields before the first wrong byte reaches past it, since each byte's
    // part hangs on the bytes before it alone.
    std::uint64_t good = bad != 0 ? (bad & (0 - bad)) - 1 : in_data;
    bool stop = bad != 0;
    // The two control bytes of a line end must be CR and LF.
    std::size_t line_ends = 0;
    for (std::uint64_t lines = line_end & good; lines != 0; lines &= lines - 1) {
      const std::size_t lf = at + static_cast<std::size_t>(std::countr_zero(lines));
      if (buffer[lf - 1] != '\r' || buffer[lf] != '\n') {
        good &= (lines & (0 - lines)) - 1;
        stop = true;
        break;
      }
      ++line_ends;
    }
    // Each field ends at its comma or at the LF of its line end.
    std::uint64_t field_ends = ((after_close & commas) | line_end) & good;
    while (field_ends != 0) {
      ends[run.count++] = static_cast<std::uint32_t>(at + static_cast<std::size_t>(std::countr_zero(field_ends)));
      field_ends &= field_ends - 1;
      if (run.count == wanted) {
        // Line ends of fields past the last one wanted are not the run's.
        for (std::uint64_t later = line_end & field_ends; later != 0; later &= later - 1) --line_ends;
        run.line_ends += line_ends;
        return run;
      }
    }
    run.line_ends += line_ends;
    if (stop) return run;
  }
  return run;
}

}  // namespace record_io
