#pragma once
// The next fields of a record file, handed over at once: the way the cut order reads a
// cut (33 fields) or a line of its work files, and writes it again.
//
// Where the fields stand whole in the channel's read buffer as plain fields (a quote, a
// text without a quote or NUL, a quote, a comma or CR LF), the view points into that
// buffer and carries the fields' bytes as the file holds them, so that a writer can
// copy them as they are. Any other form (blanks, bare fields, quotes or NULs inside, a
// field cut by the end of the buffer) is read field by field with read_field into the
// view's own storage; such a view carries no bytes, and its writer writes the texts.
// Either way the texts, the position after them and every failure are those of as many
// read_field calls, and what the writer writes is what write_record writes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/bit_select.h"
#include "common/records/record_plain_fields.h"

class FieldsView {
 public:
  /// Line ends are told apart by one bit per field.
  static constexpr std::size_t kMaxFields = record_io::PlainFieldIndex::kMaxFields;

  /// A view of the next `count` fields, 1 to kMaxFields.
  explicit FieldsView(std::size_t count);
  // Texts may point into the view's own storage, which a copy would not follow.
  FieldsView(const FieldsView&) = delete;
  FieldsView& operator=(const FieldsView&) = delete;

  std::size_t size() const { return count_; }
  /// Field `index`, counted from 0. It holds until the next operation on the channel it
  /// was read from, or the next read into this view. In place, a field's place is found
  /// from the scan's masks only when it is asked for: a job looks at a few fields of a cut.
  std::string_view operator[](std::size_t index) const {
    if (!in_place_) return storage_[index];
    const std::uint32_t open = index == 0 ? first_ : end_of(index - 1) + 1;
    const std::uint32_t end = end_of(index);
    const std::uint32_t close = end - (buffer_[end] == '\n' ? 2 : 1);
    return std::string_view(buffer_ + open + 1, close - open - 1);
  }
  /// Every field's text, as operator[] gives it.
  std::span<const std::string_view> texts() const;

  /// Whether the fields were found whole in the read buffer; only then are bytes() theirs.
  bool in_place() const { return in_place_; }
  /// Whether write_fields writes them as plain fields: in place, or texts without a
  /// quote or NUL, which go between quotes as they are.
  bool written_plain() const;
  /// The fields as the file holds them, with their commas and line ends: only in place,
  /// empty otherwise.
  std::string_view bytes() const {
    return in_place_ ? std::string_view(buffer_ + first_, last_end_ + 1 - first_) : std::string_view();
  }
  /// Bit i: field i ended with CR LF rather than a comma (in place only, 0 otherwise).
  std::uint64_t line_ends() const;
  /// Whether the fields' commas and line ends are those of records of line_sizes[0],
  /// line_sizes[1], ... fields (adding up to size()): in place only.
  bool lines_are(std::span<const std::size_t> line_sizes) const;

 private:
  friend void read_fields(int channel, FieldsView& view);
  friend bool view_plain_fields(const char* buffer, std::size_t position, std::size_t end, FieldsView& view);
  friend void write_fields(int channel, const FieldsView& view, std::span<const std::size_t> line_sizes);

  // In place: where field `index` ends in the read buffer (its comma, or the LF of its
  // line end).
  std::uint32_t end_of(std::size_t index) const {
    const std::size_t block = index_.field_block[index];
    return index_.block_at[block] +
           record_io::nth_set_bit(index_.block_ends[block], static_cast<unsigned>(index - index_.block_first[block]));
  }

  std::size_t count_;
  bool in_place_ = false;
  // In place: the read buffer, where the first field opens and the last one ends, and
  // where the others end, as the scan of the buffer found them.
  const char* buffer_ = nullptr;
  std::uint32_t first_ = 0;
  std::uint32_t last_end_ = 0;
  std::size_t line_end_count_ = 0;
  record_io::PlainFieldIndex index_;
  std::vector<std::string> storage_;                          // grown at the first read that is not in place
  mutable std::array<std::string_view, kMaxFields> texts_{};  // what texts() hands out
};

/// Reads the next view.size() fields of `channel` into `view`: the texts, the position
/// after them and the failure ("Input past end of file", "Bad file name or number") of
/// as many read_field calls.
void read_fields(int channel, FieldsView& view);

/// The next view.size() fields of buffer[position, end) into `view` in place, as
/// read_fields finds them in a read buffer, where they stand whole there as plain fields:
/// then true, and view.bytes().size() is the bytes they take. False otherwise, and the
/// view is not to be read until the next read into it. For the
/// pieces of a file that helper threads read apart from its channel.
bool view_plain_fields(const char* buffer, std::size_t position, std::size_t end, FieldsView& view);

/// Writes the view's fields as records of line_sizes[0], line_sizes[1], ... fields
/// (adding up to view.size()): the bytes, buffer flushes and failures of write_record
/// with those texts, one call per record. A view in place whose line ends are those of
/// the records goes out as its bytes. `view` may come from another channel's buffer.
void write_fields(int channel, const FieldsView& view, std::span<const std::size_t> line_sizes);
