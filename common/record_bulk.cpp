// The bulk copies work on the channels' buffers directly, but only ever append to a
// write buffer where write_record would have put the record in one piece: every flush,
// and so every failure, happens inside read_field and write_record themselves, at the
// same field as in the field-by-field loop.

#include "common/record_bulk.h"

#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_scan.h"
#include "common/record_channels.h"
#include "common/records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace record_io;

namespace {

// The channel when it is open for reading; nullptr otherwise, and then read_field is
// left to fail as it would.
Channel* reading_channel(int number) {
  if (number < kFirstChannel || number > kLastChannel) return nullptr;
  Channel& channel = channels[static_cast<std::size_t>(number)];
  return channel.is_open() && channel.mode == FileMode::reading ? &channel : nullptr;
}

Channel* writing_channel(int number) {
  if (number < kFirstChannel || number > kLastChannel) return nullptr;
  Channel& channel = channels[static_cast<std::size_t>(number)];
  return channel.is_open() && channel.mode != FileMode::reading ? &channel : nullptr;
}

// What write_record reserves before it writes a record in one piece: each text with
// two quotes and a comma, and the line end. A record that needs more than the buffer
// has left goes out in pieces, which only write_record itself may do.
constexpr std::size_t kRoomPerField = 3;
constexpr std::size_t kRoomPerRecord = 2;

// The plain field at bytes[0, available): the length of its text and of the whole
// field with its comma or CR LF, or false when it is not one or is cut off.
struct PlainField {
  std::size_t text = 0;
  std::size_t bytes = 0;
  bool line_end = false;
};

inline bool plain_field_at(const char* bytes, std::size_t available, PlainField& field) {
  if (available == 0 || bytes[0] != '"') return false;
  const char* const text = bytes + 1;
  const std::size_t left = available - 1;
  const std::size_t count = byte_scan::find_first_of<'"', 0>(text, left);
  // Past the closing quote: a comma, or CR and LF, both within the buffer.
  if (count + 1 >= left || text[count] != '"') return false;
  const char after = text[count + 1];
  if (after == ',') {
    field = PlainField{count, count + 3, false};
    return true;
  }
  if (after == '\r' && count + 2 < left && text[count + 2] == '\n') {
    field = PlainField{count, count + 4, true};
    return true;
  }
  return false;
}

// Copies `count` bytes where both buffers have 16 bytes to spare: one unaligned block
// for the short fields that most records are made of.
inline void copy_short(char* out, const char* in, std::size_t count, bool block_fits) {
#if defined(__SSE2__)
  if (block_fits && count <= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    return;
  }
#else
  (void)block_fits;
#endif
  std::memcpy(out, in, count);
}

// Copies plain fields from the read buffer into the write buffer as one-field records
// (the same bytes with CR LF for the comma) while both allow it: the next field is a
// plain one whole in `from`'s buffer, and its record fits in `to`'s without a flush.
void copy_plain_run(Channel& from, Channel& to) {
  const char* const in = from.buffer.get();
  char* const out = to.buffer.get();
  std::size_t position = from.position;
  const std::size_t end = from.length;
  std::size_t length = to.length;
  PlainField field;
  while (plain_field_at(in + position, end - position, field)) {
    if (length + field.text + kRoomPerField + kRoomPerRecord > kBufferSize) break;
    const std::size_t quoted = field.text + 2;
    const bool block_fits = position + 16 <= kBufferSize && length + 16 <= kBufferSize;
    copy_short(out + length, in + position, quoted, block_fits);
    out[length + quoted] = '\r';
    out[length + quoted + 1] = '\n';
    length += quoted + 2;
    position += field.bytes;
  }
  from.position = position;
  to.length = length;
}

// Whether the line ends seen are exactly those of records of `line_sizes` fields.
bool ends_match(std::uint64_t line_ends, std::size_t fields, std::span<const std::size_t> line_sizes) {
  std::uint64_t expected = 0;
  std::size_t last = 0;
  for (std::size_t size : line_sizes) {
    last += size;
    if (size == 0 || last > fields) return false;
    expected |= std::uint64_t{1} << (last - 1);
  }
  return last == fields && expected == line_ends;
}

// One record through write_record, for a record that does not fit in one piece or a
// channel that write_record is to refuse.
void write_through_records(int number, std::span<const std::string_view> texts) {
  static std::vector<std::string> owned;
  owned.assign(texts.begin(), texts.end());
  write_record(number, std::span<const std::string>(owned));
}

}  // namespace

void copy_fields_as_records(int from_number, int to_number) {
  std::string text;
  while (!at_end(from_number)) {
    Channel& from = channels[static_cast<std::size_t>(from_number)];  // at_end checked it
    if (Channel* to = writing_channel(to_number)) copy_plain_run(from, *to);
    if (from.position < from.length) {
      // Not a plain field whole in the buffer, or a record that needs a flush first.
      read_field(from_number, text);
      write_record(to_number, {text});
    }
  }
}

bool peek_plain_fields(int number, std::span<std::string_view> texts, PlainFields& seen) {
  const Channel* const channel = reading_channel(number);
  if (channel == nullptr || texts.empty() || texts.size() > PlainFields::kMaxFields) return false;
  const char* const buffer = channel->buffer.get();
  const std::size_t start = channel->position;
  const std::size_t end = channel->length;
  std::size_t position = start;
  std::uint64_t line_ends = 0;
  PlainField field;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!plain_field_at(buffer + position, end - position, field)) return false;
    texts[i] = std::string_view(buffer + position + 1, field.text);
    if (field.line_end) line_ends |= std::uint64_t{1} << i;
    position += field.bytes;
  }
  seen.bytes = std::string_view(buffer + start, position - start);
  seen.line_ends = line_ends;
  return true;
}

void skip_plain_fields(int number, const PlainFields& seen) {
  Channel& channel = open_channel(number);
  assert(seen.bytes.data() == channel.buffer.get() + channel.position);
  channel.position += seen.bytes.size();
}

void write_plain_fields(int number, std::span<const std::string_view> texts, const PlainFields& seen,
                        std::span<const std::size_t> line_sizes) {
  Channel* const channel = writing_channel(number);
  // Fields whose commas and line ends are already those of the records are their bytes.
  // Each record's room is its bytes and one more, so when the last fits, all do.
  if (channel != nullptr && ends_match(seen.line_ends, texts.size(), line_sizes) &&
      channel->length + seen.bytes.size() + 1 <= kBufferSize) {
    std::memcpy(channel->buffer.get() + channel->length, seen.bytes.data(), seen.bytes.size());
    channel->length += seen.bytes.size();
    return;
  }
  for (std::size_t size : line_sizes) {
    const std::span<const std::string_view> record = texts.first(size);
    texts = texts.subspan(size);
    std::size_t room = kRoomPerRecord;
    for (std::string_view text : record) room += text.size() + kRoomPerField;
    if (channel == nullptr || channel->length + room > kBufferSize) {
      write_through_records(number, record);
      continue;
    }
    char* out = channel->buffer.get() + channel->length;
    char* const begin = out;
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) *out++ = ',';
      *out++ = '"';
      std::memcpy(out, record[i].data(), record[i].size());
      out += record[i].size();
      *out++ = '"';
    }
    *out++ = '\r';
    *out++ = '\n';
    channel->length += static_cast<std::size_t>(out - begin);
  }
}
