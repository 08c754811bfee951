#pragma once
// Record operations for the large copies of the cut order: each gives exactly the bytes,
// the buffer flushes and the failures of the field-by-field loop it stands for, but works
// on the channels' buffers in place instead of handing every field through a string.
//
// A plain field is a field as write_record leaves a text without a double quote or NUL:
// a quote, the text, a quote, then a comma or CR LF. read_field gives its text, and
// write_record writes it again as the same bytes, so where both files stand in plain
// fields a copy is a copy of bytes. Anything else (blanks, bare fields, quotes or NULs
// inside, a field cut by the end of the buffer) goes through read_field and write_record.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

/// Copies every field left on the reading channel `from` to the writing channel `to`,
/// each as a record of one field, until `from` is at its end. The same as
///   while (!at_end(from)) { read_field(from, text); write_record(to, {text}); }
/// including which failure comes first ("Bad file name or number", "Bad file mode",
/// "Disk full") and what the host holds of `to` when it comes. Every kWritebackStep
/// bytes or so it calls start_writeback(to), so that the fsync that usually follows
/// such a copy finds most of the file on the disk.
void copy_fields_as_records(int from, int to);

/// What peek_plain_fields saw: the next fields of a channel, in place in its buffer.
struct PlainFields {
  static constexpr std::size_t kMaxFields = 64;
  std::string_view bytes;        // the fields with their commas and line ends
  std::uint64_t line_ends = 0;   // bit i: field i ends with CR LF, not with a comma
};

/// When the next texts.size() fields (1 to kMaxFields) of `channel` are plain fields
/// that stand whole in its read buffer, sets `texts` to what read_field would give for
/// them and returns true. The texts point into the buffer: they hold until the next
/// operation on `channel`. The position does not move. Otherwise (also when the channel
/// is not open for reading) returns false; read_field then gives the fields or the failure.
bool peek_plain_fields(int channel, std::span<std::string_view> texts, PlainFields& seen);

/// Moves `channel` past the fields that peek_plain_fields has just seen on it, where as
/// many read_field calls would leave it.
void skip_plain_fields(int channel, const PlainFields& seen);

/// Writes fields seen by peek_plain_fields as records of line_sizes[0], line_sizes[1], ...
/// fields (adding up to texts.size()), exactly as write_record with those fields, one
/// call per record, would. `texts` may point into another channel's buffer.
void write_plain_fields(int channel, std::span<const std::string_view> texts, const PlainFields& seen,
                        std::span<const std::size_t> line_sizes);

/// Asks the host to start writing to the disk what the writing channel `channel` has
/// handed it so far, and returns without waiting: a later fsync of the file then finds
/// most of it written. The bytes and their durability are those without it; a channel
/// that is not open for writing, or a host that cannot, is passed over.
void start_writeback(int channel);

/// Bytes handed to the host between two calls of start_writeback in the bulk copies.
inline constexpr std::size_t kWritebackStep = 1 << 20;

/// For a work file that nothing needs on the disk (the cuts file is made durable on its
/// own, by replace_file): tells the host of the writing channel `channel`, just opened,
/// not to start writing the file out when it is closed. Call it right after the open.
/// The bytes are the same; a host that has no such flush is not affected.
void skip_flush_at_close(int channel);
