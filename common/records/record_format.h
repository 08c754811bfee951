#pragma once
// The bytes of a record file as written and as read: one record at a time out, one
// field at a time in, on a channel that common/record_channels.h opened. Every failure
// throws BasicError with the system's message.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

/// One record: each field between double quotes, commas between, CR LF. A field that
/// holds a double quote is written bare instead: between quotes it would read back as
/// two fields, while bare every such text that read_field gives reads back unchanged.
void write_record(int channel, std::initializer_list<std::string_view> fields);
void write_record(int channel, std::span<const std::string_view> fields);

/// The next field. The overload with `into` reuses its storage (the hot path of large jobs).
std::string read_field(int channel);
void read_field(int channel, std::string& into);

/// True when no byte is left before the end of the file or its first 1Ah byte; blanks or
/// a line end left are no end. The position does not move.
bool at_end(int channel);

namespace record_io {

struct Channel;

/// read_field on a channel open for reading, taking every form of field byte by byte
/// where read_field first tries the plain field whole in the buffer: the same text, the
/// same position after it and the same failure. The tests hold read_field to it.
void read_any_field(Channel& channel, std::string& into);

}  // namespace record_io
