#pragma once
// Record operations for the large copies of the cut order: each gives exactly the bytes,
// the buffer flushes and the failures of the field-by-field loop it stands for, but works
// on the channels' buffers in place instead of handing every field through a string.
//
// Where the input stands in plain fields (common/record_plain_fields.h) a copy is a copy
// of bytes. Anything else (blanks, bare fields, quotes or NULs inside, a field cut by the
// end of the buffer) goes through read_field and write_record.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

/// Copies every field left on the reading channel `from` to the writing channel `to`,
/// each as a record of one field, until `from` is at its end. The same as
///   while (!at_end(from)) { read_field(from, text); write_record(to, {text}); }
/// including which failure comes first ("Bad file name or number", "Bad file mode",
/// "Disk full") and what the host holds of `to` when it comes.
void copy_fields_as_records(int from, int to);

/// The fast part of that copy alone: the plain fields whole in `from`'s read buffer go
/// to `to` as one-field records while each fits `to`'s write buffer without a flush, and
/// the count of them is returned. It stops (and does nothing when): `from` is not open
/// for reading or `to` not for writing, at the end of the read buffer, at a field that
/// is not a plain one, at a record that needs a flush. The caller goes on from there
/// with read_field and write_record, which refill, flush and fail as they do; so a loop
/// that counts each field can still copy most of them as bytes.
std::size_t copy_plain_fields_as_records(int from, int to);

namespace record_io {

/// What records_of_plain_piece returns for a piece that is not whole plain fields.
inline constexpr std::size_t kNotPlain = static_cast<std::size_t>(-1);

/// The bytes that copy_fields_as_records writes for `size` bytes of whole plain fields
/// (in[0, size), in a buffer of kBufferSize + kBufferPadding bytes, size at most
/// kBufferSize), into `out` (room for 2 * size + kBufferPadding bytes): their length, or
/// kNotPlain when the bytes are anything else (a field that is not plain, one cut by the
/// end, an end mark). For a copy in pieces, each piece a buffer of its own.
std::size_t records_of_plain_piece(const char* in, std::size_t size, char* out);

/// The records of `fields` plain fields each (1 to 64) at the start of in[0, size), in a
/// buffer of kBufferSize + kBufferPadding bytes: visit(texts) for each, with the texts
/// that read_field would give; returns the bytes they take. It stops at a record cut by
/// the end of the bytes or at anything that is not a plain field: the caller tells the
/// two apart by what is left.
std::size_t visit_plain_records(const char* in, std::size_t size, std::size_t fields,
                                const std::function<void(std::span<const std::string_view>)>& visit);

}  // namespace record_io
