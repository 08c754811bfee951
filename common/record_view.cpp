// Views of the next fields. Like the bulk copy, the writer only ever appends to a write
// buffer where write_record would have put the record in one piece; every flush, and so
// every failure, happens inside write_record itself, at the same record as in the
// record-by-record loop.

#include "common/record_view.h"

#include <cassert>
#include <cstring>

#include "common/record_channels.h"
#include "common/record_plain_fields.h"
#include "common/records.h"

using namespace record_io;

FieldsView::FieldsView(std::size_t count) : count_(count) {
  assert(count >= 1 && count <= kMaxFields);
}

namespace {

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

// One record of plain texts straight into the write buffer, which has room for it.
void put_plain_record(Channel& channel, std::span<const std::string_view> record) {
  char* out = channel.buffer.get() + channel.length;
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
  channel.length += static_cast<std::size_t>(out - begin);
}

}  // namespace

void read_fields(int number, FieldsView& view) {
  // Nearly always the fields stand whole in the buffer as plain ones: seen there, and the
  // position moved past them, in one pass. Otherwise nothing has moved yet.
  if (Channel* const channel = reading_channel(number)) {
    const char* const buffer = channel->buffer.get();
    PlainFieldReader reader(buffer, channel->position, channel->length);
    PlainField field;
    std::uint64_t line_ends = 0;
    std::size_t seen = 0;
    for (; seen < view.count_ && reader.next(field); ++seen) {
      view.texts_[seen] = std::string_view(buffer + field.open + 1, field.text_size());
      if (field.line_end) line_ends |= std::uint64_t{1} << seen;
    }
    if (seen == view.count_) {
      view.in_place_ = true;
      view.bytes_ = std::string_view(buffer + channel->position, field.next - channel->position);
      view.line_ends_ = line_ends;
      channel->position = field.next;
      return;
    }
  }
  view.in_place_ = false;
  view.bytes_ = {};
  view.line_ends_ = 0;
  view.storage_.resize(view.count_);
  for (std::size_t i = 0; i < view.count_; ++i) {
    read_field(number, view.storage_[i]);
    view.texts_[i] = view.storage_[i];
  }
}

void write_fields(int number, const FieldsView& view, std::span<const std::size_t> line_sizes) {
  Channel* const channel = view.in_place() ? writing_channel(number) : nullptr;
  // Fields whose commas and line ends are already those of the records are their bytes.
  // Each record's room is its bytes and one more, so when the last fits, all do.
  if (channel != nullptr && ends_match(view.line_ends(), view.size(), line_sizes) &&
      channel->length + view.bytes().size() + 1 <= kBufferSize) {
    std::memcpy(channel->buffer.get() + channel->length, view.bytes().data(), view.bytes().size());
    channel->length += view.bytes().size();
    return;
  }
  std::span<const std::string_view> texts = view.texts();
  for (std::size_t size : line_sizes) {
    const std::span<const std::string_view> record = texts.first(size);
    texts = texts.subspan(size);
    // Plain texts need no look for a quote; a record that needs a flush first, or texts
    // read field by field, go through write_record.
    std::size_t room = kRoomPerRecord;
    for (std::string_view text : record) room += text.size() + kRoomPerField;
    if (channel != nullptr && channel->length + room <= kBufferSize) {
      put_plain_record(*channel, record);
    } else {
      write_record(number, record);
    }
  }
}
