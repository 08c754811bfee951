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

/// Copies every field left on the reading channel `from` to the writing channel `to`,
/// each as a record of one field, until `from` is at its end. The same as
///   while (!at_end(from)) { read_field(from, text); write_record(to, {text}); }
/// including which failure comes first ("Bad file name or number", "Bad file mode",
/// "Disk full") and what the host holds of `to` when it comes. Every kWritebackStep
/// bytes or so it calls start_writeback(to), so that the fsync that usually follows
/// such a copy finds most of the file on the disk.
void copy_fields_as_records(int from, int to);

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
