// Views of the next fields. Like the bulk copy, the writer only ever appends to a write
// buffer where write_record would have put the record in one piece; every flush, and so
// every failure, happens inside write_record itself, at the same record as in the
// record-by-record loop.

#include "common/records/record_view.h"

#include <cassert>
#include <cstring>

#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/records/record_plain_fields.h"
#include "common/records/short_copy.h"

using namespace record_io;

FieldsView::FieldsView(std::size_t count) : count_(count) { assert(count >= 1 && count <= kMaxFields); }

std::span<const std::string_view> FieldsView::texts() const {
  for (std::size_t i = 0; i < count_; ++i) texts_[i] = (*this)[i];
  return {texts_.data(), count_};
}

bool FieldsView::written_plain() const {
  if (in_place_) return true;
  for (std::size_t i = 0; i < count_; ++i) {
    if (storage_[i].find_first_of(std::string_view("\"\0", 2)) != std::string::npos) return false;
  }
  return true;
}

std::uint64_t FieldsView::line_ends() const {
  std::uint64_t line_ends = 0;
  if (!in_place_) return line_ends;
  for (std::size_t i = 0; i < count_; ++i) {
    if (buffer_[end_of(i)] == '\n') line_ends |= std::uint64_t{1} << i;
  }
  return line_ends;
}

bool FieldsView::lines_are(std::span<const std::size_t> line_sizes) const {
  // As many line ends as records, and one at the end of each: then none elsewhere.
  if (!in_place_ || line_sizes.size() != line_end_count_) return false;
  std::size_t last = 0;
  for (std::size_t size : line_sizes) {
    last += size;
    if (size == 0 || last > count_ || buffer_[end_of(last - 1)] != '\n') return false;
  }
  return last == count_;
}

namespace {

// Fields first to first + count of a view in place as one record straight into the
// write buffer, when it has room for the record: each field's bytes from its opening to
// its closing quote (as they stand in the read buffer) in one copy, then its comma or
// the line end. False (nothing written) when the record needs a flush first.
bool put_record_in_place(Channel& channel, const char* read_buffer, std::size_t first_open, const std::uint32_t* ends,
                         std::size_t first, std::size_t count) {
  std::size_t opens[FieldsView::kMaxFields];
  std::size_t sizes[FieldsView::kMaxFields];
  std::size_t room = kRoomPerRecord;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t field = first + i;
    const std::size_t open = field == 0 ? first_open : ends[field - 1] + std::size_t{1};
    const std::size_t end = ends[field];
    const std::size_t close = end - (read_buffer[end] == '\n' ? 2 : 1);
    opens[i] = open;
    sizes[i] = close + 1 - open;
    room += sizes[i] - 2 + kRoomPerField;
  }
  if (channel.length + room > kBufferSize) return false;
  char* const buffer = channel.buffer.get();
  std::size_t length = channel.length;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) buffer[length++] = ',';
    copy_short(buffer + length, read_buffer + opens[i], sizes[i]);
    length += sizes[i];
  }
  buffer[length++] = '\r';
  buffer[length++] = '\n';
  channel.length = length;
  return true;
}

}  // namespace

bool view_plain_fields(const char* buffer, std::size_t position, std::size_t end, FieldsView& view) {
  const PlainRun run = index_plain_fields(buffer, position, end, view.count_, view.index_);
  if (run.count != view.count_) return false;
  view.in_place_ = true;
  view.buffer_ = buffer;
  view.first_ = static_cast<std::uint32_t>(position);
  view.last_end_ = view.end_of(view.count_ - 1);
  view.line_end_count_ = run.line_ends;
  return true;
}

void read_fields(int number, FieldsView& view) {
  // Nearly always the fields stand whole in the buffer as plain ones: seen there, and the
  // position moved past them, in one pass. Otherwise nothing has moved yet.
  if (Channel* const channel = reading_channel(number)) {
    if (view_plain_fields(channel->buffer.get(), channel->position, channel->length, view)) {
      channel->position = view.last_end_ + std::size_t{1};
      return;
    }
  }
  view.in_place_ = false;
  view.buffer_ = nullptr;
  view.line_end_count_ = 0;
  view.storage_.resize(view.count_);
  for (std::size_t i = 0; i < view.count_; ++i) read_field(number, view.storage_[i]);
}

void write_fields(int number, const FieldsView& view, std::span<const std::size_t> line_sizes) {
  Channel* const channel = view.in_place() ? writing_channel(number) : nullptr;
  // Fields whose commas and line ends are already those of the records are their bytes.
  // Each record's room is its bytes and one more, so when the last fits, all do.
  if (channel != nullptr && view.lines_are(line_sizes)) {
    const std::string_view bytes = view.bytes();
    if (channel->length + bytes.size() + 1 <= kBufferSize) {
      std::memcpy(channel->buffer.get() + channel->length, bytes.data(), bytes.size());
      channel->length += bytes.size();
      return;
    }
  }
  // Otherwise record by record: in place, each record that fits goes out as the fields'
  // bytes with its own commas and line end; texts read field by field, and a record that
  // needs a flush first, go through write_record.
  std::uint32_t ends[FieldsView::kMaxFields];
  if (channel != nullptr) {
    for (std::size_t i = 0; i < view.count_; ++i) ends[i] = view.end_of(i);
  }
  std::size_t first = 0;
  for (std::size_t size : line_sizes) {
    if (channel == nullptr || !put_record_in_place(*channel, view.buffer_, view.first_, ends, first, size)) {
      write_record(number, view.texts().subspan(first, size));
    }
    first += size;
  }
}
