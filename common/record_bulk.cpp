// The bulk copies work on the channels' buffers directly, but only ever append to a
// write buffer where write_record would have put the record in one piece: every flush,
// and so every failure, happens inside read_field and write_record themselves, at the
// same field as in the field-by-field loop.

#include "common/record_bulk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "common/record_channels.h"
#include "common/record_plain_fields.h"
#include "common/records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace record_io;

namespace {

// Copies `count` bytes, in 16-byte blocks where both buffers have room for them (most
// records are a few bytes, where a call of memcpy costs more than the copy).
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

// Copies plain fields from the read buffer into the write buffer as one-field records
// (the same bytes with CR LF for the comma) while both allow it: the next field is a
// plain one whole in `from`'s buffer, and its record fits in `to`'s without a flush.
void copy_plain_run(Channel& from, Channel& to) {
  const char* const in = from.buffer.get();
  char* const out = to.buffer.get();
  std::size_t length = to.length;
  PlainFieldReader reader(in, from.position, from.length);
  PlainField field;
  while (reader.next(field)) {
    if (length + field.text_size() + kRoomPerField + kRoomPerRecord > kBufferSize) break;
    const std::size_t quoted = field.close + 1 - field.open;
    const bool blocks_fit = field.open + 32 <= kBufferSize && length + 32 <= kBufferSize;
    copy_short(out + length, in + field.open, quoted, blocks_fit);
    out[length + quoted] = '\r';
    out[length + quoted + 1] = '\n';
    length += quoted + 2;
    from.position = field.next;
  }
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
  std::size_t since_writeback = 0;
  while (!at_end(from_number)) {
    Channel& from = channels[static_cast<std::size_t>(from_number)];  // at_end checked it
    if (Channel* to = writing_channel(to_number)) {
      const std::size_t before = from.position;
      copy_plain_run(from, *to);
      since_writeback += from.position - before;
      if (since_writeback >= kWritebackStep) {
        start_writeback(to_number);
        since_writeback = 0;
      }
    }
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
  PlainFieldReader reader(buffer, channel->position, channel->length);
  PlainField field;
  std::uint64_t line_ends = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!reader.next(field)) return false;
    texts[i] = std::string_view(buffer + field.open + 1, field.text_size());
    if (field.line_end) line_ends |= std::uint64_t{1} << i;
  }
  seen.bytes = std::string_view(buffer + channel->position, field.next - channel->position);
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

void start_writeback(int number) {
  const Channel* const channel = writing_channel(number);
  if (channel == nullptr) return;
  // The whole file: pages already on their way or clean are passed over by the host.
  // Only a hint, so a refusal changes nothing and is not reported.
  (void)::sync_file_range(channel->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void skip_flush_at_close(int number) {
  const Channel* const channel = writing_channel(number);
  if (channel == nullptr) return;
  // ext4 writes out, at its close, a file that was emptied and then rewritten, to guard
  // programs that rewrite a file in place without fsync (auto_da_alloc). Here that would
  // put the whole work file on the disk in the moment when the new cuts file is synced,
  // and make that fsync wait for both. The guard is taken by the close of any open
  // description of the file: one opened and closed now, while nothing is written yet,
  // takes it with nothing to write.
  struct stat info {};
  if (::fstat(channel->fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  const std::string self = "/proc/self/fd/" + std::to_string(channel->fd);
  const int other = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (other >= 0) ::close(other);
}
