// The bulk copies work on the channels' buffers directly, but only ever append to a
// write buffer where write_record would have put the record in one piece: every flush,
// and so every failure, happens inside read_field and write_record themselves, at the
// same field as in the field-by-field loop.

#include "common/records/record_bulk.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/records/record_plain_fields.h"
#include "common/records/short_copy.h"

using namespace record_io;

namespace {

// Fields looked for in one scan: enough to fill the scan's blocks, few enough that a
// record that stops the copy (one that needs a flush) wastes little of it.
constexpr std::size_t kScanFields = 256;

// One plain field as a record of its own: its bytes from the opening to the closing
// quote, which stands one byte before its comma, or two before the LF of its line end,
// then CR LF. Returns the bytes written.
inline std::size_t put_field_record(char* out, const char* in, std::size_t open, std::size_t end) {
  const std::size_t quoted = end - open - (in[end] == '\n' ? 1 : 0);
  copy_short(out, in + open, quoted);
  std::memcpy(out + quoted, "\r\n", 2);
  return quoted + 2;
}

// Copies plain fields from the read buffer into the write buffer as one-field records
// (the same bytes with CR LF for the comma) while both allow it: the next field is a
// plain one whole in `from`'s buffer, and its record fits in `to`'s without a flush.
std::size_t copy_plain_run(Channel& from, Channel& to) {
  const char* const in = from.buffer.get();
  char* const out = to.buffer.get();
  std::size_t open = from.position;
  std::size_t length = to.length;
  std::size_t copied = 0;
  std::uint32_t ends[kScanFields + kEndsSlack];
  for (bool more = true; more;) {
    const PlainRun run = find_plain_fields(in, open, from.length, kScanFields, ends);
    more = run.count == kScanFields;
    if (run.count == 0) break;
    // The records take the fields' bytes and one more for each comma that becomes CR LF.
    // write_record needs room for a record and one byte more, so when the buffer has
    // that for all of them at once, it has it for each: no test per field.
    const std::size_t run_bytes = ends[run.count - 1] + std::size_t{1} - open + (run.count - run.line_ends);
    if (length + run_bytes + 1 <= kBufferSize) {
      for (std::size_t i = 0; i < run.count; ++i) {
        length += put_field_record(out + length, in, open, ends[i]);
        open = ends[i] + std::size_t{1};
      }
      copied += run.count;
      continue;
    }
    // The last records before the write buffer is full: each as write_record would see it.
    for (std::size_t i = 0; i < run.count; ++i) {
      const std::size_t end = ends[i];
      const std::size_t quoted = end - open - (in[end] == '\n' ? 1 : 0);
      if (length + (quoted - 2) + kRoomPerField + kRoomPerRecord > kBufferSize) break;
      length += put_field_record(out + length, in, open, end);
      open = end + 1;
      ++copied;
    }
    more = false;
  }
  from.position = open;
  to.length = length;
  return copied;
}

}  // namespace

namespace record_io {

std::size_t records_of_plain_piece(const char* in, std::size_t size, char* out) {
  // A piece is read as the reader would read its bytes, so an end mark ends it early.
  if (std::memchr(in, 0x1A, size) != nullptr) return kNotPlain;
  std::uint32_t ends[kScanFields + kEndsSlack];
  std::size_t open = 0;
  std::size_t length = 0;
  while (open < size) {
    const PlainRun run = find_plain_fields(in, open, size, kScanFields, ends);
    if (run.count == 0) return kNotPlain;
    for (std::size_t i = 0; i < run.count; ++i) {
      length += put_field_record(out + length, in, open, ends[i]);
      open = ends[i] + std::size_t{1};
    }
  }
  return length;
}

std::size_t visit_plain_records(const char* in, std::size_t size, std::size_t fields,
                                const std::function<void(std::span<const std::string_view>)>& visit) {
  std::uint32_t ends[PlainFieldIndex::kMaxFields + kEndsSlack];
  std::string_view texts[PlainFieldIndex::kMaxFields];
  std::size_t open = 0;
  while (open < size) {
    const PlainRun run = find_plain_fields(in, open, size, fields, ends);
    if (run.count < fields) break;
    std::size_t field_open = open;
    for (std::size_t i = 0; i < fields; ++i) {
      const std::size_t close = ends[i] - (in[ends[i]] == '\n' ? 2 : 1);
      texts[i] = std::string_view(in + field_open + 1, close - field_open - 1);
      field_open = ends[i] + std::size_t{1};
    }
    visit(std::span<const std::string_view>(texts, fields));
    open = field_open;
  }
  return open;
}

}  // namespace record_io

std::size_t copy_plain_fields_as_records(int from_number, int to_number) {
  Channel* const from = reading_channel(from_number);
  Channel* const to = writing_channel(to_number);
  return from != nullptr && to != nullptr ? copy_plain_run(*from, *to) : 0;
}

void copy_fields_as_records(int from_number, int to_number) {
  std::string text;
  while (!at_end(from_number)) {
    copy_plain_fields_as_records(from_number, to_number);
    const Channel& from = channels[static_cast<std::size_t>(from_number)];  // at_end checked it
    if (from.position < from.length) {
      // Not a plain field whole in the buffer, or a record that needs a flush first.
      read_field(from_number, text);
      write_record(to_number, {text});
    }
  }
}
