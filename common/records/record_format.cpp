// The bytes of a record file as read and as written. The reader and the writer are the
// hot path of every large job: they work on the channel's buffer directly and leave it
// only to refill or flush it.

#include "common/records/record_format.h"

#include <bit>
#include <cstring>

#include "common/host/error.h"
#include "common/host/interruption.h"
#include "common/records/byte_scan.h"
#include "common/records/record_channels.h"

using namespace record_io;

namespace {

[[noreturn]] void fail_past_end() { fail(msg::kInputPastEnd); }

inline Channel& input_channel(int number) {
  Channel& channel = open_channel(number);
  if (channel.mode != FileMode::reading) fail_past_end();
  return channel;
}

// Whether a byte is left before the end of data, refilling the buffer when it is used up.
inline bool have_byte(Channel& channel) { return channel.position < channel.length || refill(channel); }

inline char next_byte(const Channel& channel) { return channel.buffer[channel.position]; }

inline void skip_blanks(Channel& channel) {
  while (have_byte(channel) && next_byte(channel) == ' ') ++channel.position;
}

// A CR ends a field together with the LF that directly follows it.
void consume_line_end(Channel& channel) {
  ++channel.position;
  if (have_byte(channel) && next_byte(channel) == '\n') ++channel.position;
}

// What may follow a closing quote: blanks, then a comma, a line end or the end of data;
// any other byte is not consumed and begins the next field.
inline void finish_quoted(Channel& channel) {
  const char* const buffer = channel.buffer.get();
  if (channel.position + 1 < channel.length) {
    const char after = buffer[channel.position];
    if (after == ',') {
      ++channel.position;
      return;
    }
    if (after == '\r' && buffer[channel.position + 1] == '\n') {
      channel.position += 2;
      return;
    }
  }
  skip_blanks(channel);
  if (!have_byte(channel)) return;
  const char after = next_byte(channel);
  if (after == ',') {
    ++channel.position;
  } else if (after == '\r') {
    consume_line_end(channel);
  }
}

void read_quoted(Channel& channel, std::string& into) {
  ++channel.position;  // the opening quote
  while (have_byte(channel)) {
    const char* const start = channel.buffer.get() + channel.position;
    const std::size_t count = byte_scan::find_first_of<'"', 0>(start, channel.length - channel.position);
    into.append(start, count);
    channel.position += count;
    if (channel.position == channel.length) continue;  // the value goes on in the next buffer
    const bool closing_quote = next_byte(channel) == '"';
    ++channel.position;  // the quote, or a NUL, which is dropped
    if (closing_quote) break;
  }
  finish_quoted(channel);
}

void trim_unquoted(std::string& value) {
  std::size_t begin = 0;
  while (begin < value.size() && (value[begin] == ' ' || value[begin] == '\t')) ++begin;
  std::size_t end = value.size();
  while (end > begin && value[end - 1] == ' ') --end;
  if (begin < end && value[begin] == '"') {
    ++begin;
    const auto quote = value.find('"', begin);
    if (quote != std::string::npos && quote < end) end = quote;
  }
  value.erase(end);
  value.erase(0, begin);
}

void read_unquoted(Channel& channel, std::string& into) {
  bool after_dropped_lf = false;
  while (have_byte(channel)) {
    const char* const buffer = channel.buffer.get();
    const char* const start = buffer + channel.position;
    const std::size_t count = byte_scan::find_first_of<',', '\r', '\n', 0>(start, channel.length - channel.position);
    if (count > 0) {
      into.append(start, count);
      channel.position += count;
      after_dropped_lf = false;
      continue;
    }
    const char byte = buffer[channel.position];
    if (byte == ',') {
      ++channel.position;
      break;
    }
    if (byte == '\r') {
      if (after_dropped_lf) {
        // LF CR is not a line end: both are dropped and the value goes on.
        ++channel.position;
        after_dropped_lf = false;
        continue;
      }
      consume_line_end(channel);
      break;
    }
    ++channel.position;  // an LF or a NUL, dropped
    after_dropped_lf = byte == '\n';
  }
  trim_unquoted(into);
}

}  // namespace

// Out of line: read_field keeps only the short plain field's few registers on its way.
[[gnu::noinline]] void record_io::read_any_field(Channel& channel, std::string& into) {
  into.clear();
  skip_blanks(channel);
  if (!have_byte(channel)) fail_past_end();
  if (next_byte(channel) == '"') {
    read_quoted(channel, into);
  } else {
    read_unquoted(channel, into);
  }
}

namespace {

// The field as write_record leaves it: a quote, bytes without a quote or NUL, a quote,
// and a comma or CR LF, all before the end of the buffer's data. Nearly every field of a
// job is one. Given the count of text bytes up to the closing quote, moves past the
// field and gives its text; false (nothing read) when it is not one.
inline bool take_plain_field(Channel& channel, std::string& into, const char* start, std::size_t count) {
  const std::size_t position = channel.position;
  if (start[count + 1] == ',') {
    channel.position = position + count + 3;
  } else if (start[count + 1] == '\r' && start[count + 2] == '\n') {
    channel.position = position + count + 4;
  } else {
    return false;
  }
  // Fields follow each other through the position, so the next one can start only once
  // this one's end is known: it is stored before the text is copied.
  into.clear();
  into.append(start, count);
  return true;
}

// Bytes of a field that the short plain field's test looks at: the opening quote, a
// block of sixteen, and the two bytes after a closing quote at its end.
constexpr std::size_t kShortFieldLookahead = 1 + 16 + 2;

// Most plain fields are shorter than sixteen bytes: one block and a few compares find
// them, in code small enough that read_field needs few registers on its way.
inline bool read_short_plain_field(Channel& channel, std::string& into) {
  const char* const buffer = channel.buffer.get();
  const std::size_t position = channel.position;
  if (position + kShortFieldLookahead > channel.length || buffer[position] != '"') return false;
  const char* const start = buffer + position + 1;
  // The end hangs on the closing quote alone; a NUL before it is looked for beside it.
  const unsigned quotes = byte_scan::match16<'"'>(start);
  const unsigned nuls = byte_scan::match16<0>(start);
  if (quotes == 0) return false;
  const unsigned count = static_cast<unsigned>(std::countr_zero(quotes));
  if ((nuls & ((1u << count) - 1)) != 0) return false;
  return take_plain_field(channel, into, start, count);
}

// A plain field of any length, whole in the buffer.
bool read_plain_field(Channel& channel, std::string& into) {
  const char* const buffer = channel.buffer.get();
  const std::size_t position = channel.position;
  if (position >= channel.length || buffer[position] != '"') return false;
  const char* const start = buffer + position + 1;
  const std::size_t available = channel.length - position - 1;
  const std::size_t count = byte_scan::find_first_of<'"', 0>(start, available);
  if (count + 2 >= available || start[count] != '"') return false;
  return take_plain_field(channel, into, start, count);
}

// Every field that is not a short plain one; out of line, so that read_field stays small.
[[gnu::noinline]] void read_other_field(Channel& channel, std::string& into) {
  if (!read_plain_field(channel, into)) read_any_field(channel, into);
}

// A field that holds a double quote cannot be written between quotes: it would read
// back as two fields and shift every field after it. Only an unquoted value can hold a
// quote when read_field gives it, so such a field never holds a comma, CR, LF, NUL or
// 1Ah, never begins with a blank, tab or quote and never ends with a blank: written bare
// it reads back unchanged. Every other field is written between quotes.
inline bool written_bare(std::string_view text) {
  return byte_scan::find_first_of<'"'>(text.data(), text.size()) != text.size();
}

// Room for a field: its bytes, two quotes and a comma or the first byte of the line end.
inline std::size_t room_for(std::string_view text) { return text.size() + 3; }

// Copies `count` bytes, from sizeof(Word) to twice that, as two words that overlap in
// the middle (no loop over the bytes, no read past the text), and tells whether any of
// them is a quote.
template <typename Word>
inline bool copy_pair_seeing_quotes(char* to, const char* from, std::size_t count) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
  if constexpr (sizeof(Word) == 8) {
    return (byte_scan::equal_bytes(head, '"') | byte_scan::equal_bytes(tail, '"')) != 0;
  } else {
    return byte_scan::equal_bytes(std::uint64_t{head} | std::uint64_t{tail} << 32, '"') != 0;
  }
}

// Copies `count` bytes one by one and tells whether any of them is a quote.
inline bool copy_bytes_seeing_quotes(char* to, const char* from, std::size_t count) {
  bool quote = false;
  for (std::size_t at = 0; at < count; ++at) {
    to[at] = from[at];
    quote |= from[at] == '"';
  }
  return quote;
}

// Copies `count` bytes, 16 or more, as blocks of 16 and then the last 16 as one more
// block that may overlap the one before, and tells whether any of them is a quote.
inline bool copy_blocks_seeing_quotes(char* to, const char* from, std::size_t count) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  __m128i quotes_seen = _mm_setzero_si128();
  for (std::size_t at = 0; at + 16 <= count; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
    quotes_seen = _mm_or_si128(quotes_seen, _mm_cmpeq_epi8(block, quote));
  }
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16), last);
  quotes_seen = _mm_or_si128(quotes_seen, _mm_cmpeq_epi8(last, quote));
  return _mm_movemask_epi8(quotes_seen) != 0;
#else
  return copy_bytes_seeing_quotes(to, from, count);
#endif
}

// Copies the field after an opening quote and looks for a quote in the same pass; the
// rare field that holds one is then moved back over the opening quote, written bare.
// `out` has room for the text and two quotes. The copy takes a few pieces whose sizes
// hang on the length, never a loop over the bytes of a field of 4 bytes or more.
inline char* put_field(char* out, std::string_view text) {
  *out = '"';
  char* const value = out + 1;
  const char* const source = text.data();
  const std::size_t count = text.size();
  const bool quote = count >= 16  ? copy_blocks_seeing_quotes(value, source, count)
                     : count >= 8 ? copy_pair_seeing_quotes<std::uint64_t>(value, source, count)
                     : count >= 4 ? copy_pair_seeing_quotes<std::uint32_t>(value, source, count)
                                  : copy_bytes_seeing_quotes(value, source, count);
  if (!quote) {
    value[count] = '"';
    return value + count + 1;
  }
  std::memmove(out, value, count);
  return out + count;
}

// A record larger than what is left of the buffer goes out in pieces.
void put_field_in_pieces(Channel& channel, std::string_view text) {
  const bool bare = written_bare(text);
  if (!bare) put_bytes(channel, "\"", 1);
  put_bytes(channel, text.data(), text.size());
  if (!bare) put_bytes(channel, "\"", 1);
}

inline Channel& output_channel(int number) {
  Channel& channel = open_channel(number);
  if (channel.mode == FileMode::reading) fail(msg::kBadFileMode);
  return channel;
}

// A record that does not fit in what is left of the buffer. The buffer then holds whole
// records only: the place, once per buffer, to hear a break, which so leaves no half
// record in the file. Out of line, so that the record in one piece keeps its registers.
template <typename Fields>
[[gnu::noinline]] void write_in_pieces(Channel& channel, const Fields& fields) {
  interruption_point();
  bool first = true;
  for (const auto& field : fields) {
    if (!first) put_bytes(channel, ",", 1);
    first = false;
    put_field_in_pieces(channel, std::string_view(field));
  }
  put_bytes(channel, "\r\n", 2);
}

template <typename Fields>
void write_fields(int number, const Fields& fields) {
  Channel& channel = output_channel(number);
  std::size_t room = 2;
  for (const auto& field : fields) room += room_for(std::string_view(field));
  if (channel.length + room <= kBufferSize) {
    char* const begin = channel.buffer.get() + channel.length;
    char* out = begin;
    bool first = true;
    for (const auto& field : fields) {
      if (!first) *out++ = ',';
      first = false;
      out = put_field(out, std::string_view(field));
    }
    *out++ = '\r';
    *out++ = '\n';
    channel.length += static_cast<std::size_t>(out - begin);
    return;
  }
  write_in_pieces(channel, fields);
}

}  // namespace

void read_field(int channel_number, std::string& into) {
  Channel& channel = input_channel(channel_number);
  if (!read_short_plain_field(channel, into)) read_other_field(channel, into);
}

std::string read_field(int channel_number) {
  std::string value;
  read_field(channel_number, value);
  return value;
}

bool at_end(int channel_number) {
  Channel& channel = open_channel(channel_number);
  if (channel.mode != FileMode::reading) fail(msg::kBadFileMode);
  return !have_byte(channel);
}

void write_record(int channel_number, std::initializer_list<std::string_view> fields) {
  write_fields(channel_number, fields);
}

void write_record(int channel_number, std::span<const std::string_view> fields) {
  write_fields(channel_number, fields);
}
