// The bytes of a record file as read and as written.

#include <array>
#include <cstring>

#include "common/error.h"
#include "common/record_channels.h"

using namespace record_io;

namespace {

Channel& input_channel(int number) {
  Channel& channel = open_channel(number);
  if (channel.mode != FileMode::reading) fail(msg::kInputPastEnd);
  return channel;
}

// Whether a byte is left before the end of data, refilling the buffer when it is used up.
inline bool have_byte(Channel& channel) {
  return channel.position < channel.length || refill(channel);
}

inline char next_byte(const Channel& channel) { return channel.buffer[channel.position]; }

void append_without_nul(std::string& into, const char* bytes, std::size_t count) {
  const char* nul = static_cast<const char*>(std::memchr(bytes, 0, count));
  if (nul == nullptr) {
    into.append(bytes, count);
    return;
  }
  const char* const end = bytes + count;
  while (nul != nullptr) {
    into.append(bytes, static_cast<std::size_t>(nul - bytes));
    bytes = nul + 1;
    nul = static_cast<const char*>(std::memchr(bytes, 0, static_cast<std::size_t>(end - bytes)));
  }
  into.append(bytes, static_cast<std::size_t>(end - bytes));
}

void skip_blanks(Channel& channel) {
  while (have_byte(channel) && next_byte(channel) == ' ') ++channel.position;
}

// A CR ends a field together with the LF that directly follows it.
void consume_line_end(Channel& channel) {
  ++channel.position;
  if (have_byte(channel) && next_byte(channel) == '\n') ++channel.position;
}

void read_quoted(Channel& channel, std::string& into) {
  ++channel.position;  // the opening quote
  while (have_byte(channel)) {
    const char* start = channel.buffer.get() + channel.position;
    const std::size_t available = channel.length - channel.position;
    const char* quote = static_cast<const char*>(std::memchr(start, '"', available));
    const std::size_t count = quote != nullptr ? static_cast<std::size_t>(quote - start) : available;
    append_without_nul(into, start, count);
    channel.position += count;
    if (quote != nullptr) {
      ++channel.position;
      break;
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
  // Any other byte begins the next field.
}

// Bytes that end or are dropped from an unquoted value.
constexpr std::array<bool, 256> kUnquotedSpecial = [] {
  std::array<bool, 256> special{};
  special[static_cast<unsigned char>(',')] = true;
  special[static_cast<unsigned char>('\r')] = true;
  special[static_cast<unsigned char>('\n')] = true;
  special[0] = true;
  return special;
}();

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
    std::size_t at = channel.position;
    while (at < channel.length && !kUnquotedSpecial[static_cast<unsigned char>(buffer[at])]) ++at;
    if (at > channel.position) {
      into.append(buffer + channel.position, at - channel.position);
      channel.position = at;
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
    ++channel.position;
    after_dropped_lf = byte == '\n';
  }
  trim_unquoted(into);
}

// Written bare, a text reads back unchanged when it has no byte that ends or is dropped
// from an unquoted field (comma, CR, LF, NUL, the 1Ah end mark), does not begin with a
// blank or tab (skipped) or a double quote (read as quoted), and does not end with a
// blank (trimmed). Every text that read_field returns with a double quote in it is such
// a text, since only an unquoted value can hold one.
bool written_bare(std::string_view text) { return text.find('"') != std::string_view::npos; }

void put_field(Channel& channel, std::string_view text) {
  // A field that holds a double quote cannot be written between quotes: it would read
  // back as two fields and shift every field after it. Such a field can never hold a
  // comma or a line end, so it is written bare and reads back unchanged.
  if (written_bare(text)) {
    put_bytes(channel, text.data(), text.size());
    return;
  }
  put_bytes(channel, "\"", 1);
  put_bytes(channel, text.data(), text.size());
  put_bytes(channel, "\"", 1);
}

Channel& output_channel(int number) {
  Channel& channel = open_channel(number);
  if (channel.mode == FileMode::reading) fail(msg::kBadFileMode);
  return channel;
}

template <typename Fields>
void write_fields(int number, const Fields& fields) {
  Channel& channel = output_channel(number);
  bool first = true;
  for (const auto& field : fields) {
    if (!first) put_bytes(channel, ",", 1);
    first = false;
    put_field(channel, std::string_view(field));
  }
  put_bytes(channel, "\r\n", 2);
}

}  // namespace

void read_field(int channel_number, std::string& into) {
  into.clear();
  Channel& channel = input_channel(channel_number);
  skip_blanks(channel);
  if (!have_byte(channel)) fail(msg::kInputPastEnd);
  if (next_byte(channel) == '"') {
    read_quoted(channel, into);
  } else {
    read_unquoted(channel, into);
  }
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

void write_record(int channel_number, std::span<const std::string> fields) {
  write_fields(channel_number, fields);
}
