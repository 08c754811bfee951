#pragma once
// Record files: sequential text files of quoted, comma-separated fields, addressed by
// channel numbers 1 to 255. Every failure throws BasicError with the system's message.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

enum class FileMode { reading, writing, appending };

void open_file(std::string_view dos_name, int channel, FileMode mode);
/// Closes one channel; a channel that is not open is passed over silently.
void close_file(int channel);
/// Closes every open channel.
void close_file();
/// Closes every channel without ever failing: for the fatal report and program starts,
/// which must not be stopped by a second error. Buffered bytes are still written.
void close_all_channels_quietly() noexcept;

void write_record(int channel, std::initializer_list<std::string_view> fields);
void write_record(int channel, std::span<const std::string> fields);

/// The next field. The overload with `into` reuses its storage (the hot path of large jobs).
std::string read_field(int channel);
void read_field(int channel, std::string& into);

bool at_end(int channel);

void delete_files(std::string_view dos_name);
void rename_file(std::string_view old_dos_name, std::string_view new_dos_name);

/// Puts a finished temporary file in place of a data file without a moment in which
/// the data file is missing or half written: fsync the temporary file, rename it over
/// the target (keeping the target's spelling), fsync the target's folder. Afterwards
/// the temporary file no longer exists.
void replace_file(std::string_view temporary_dos_name, std::string_view target_dos_name);
