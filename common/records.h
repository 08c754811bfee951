#pragma once
// Record files: sequential text files of quoted, comma-separated fields, addressed by
// channel numbers 1 to 255. Every failure throws BasicError with the system's message.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

enum class FileMode { reading, writing, appending };

/// What a file opened for writing or appending is for, so that the record layer can
/// pace its way to the disk. The bytes written are the same for every use.
enum class FileUse {
  record_file,  // the host writes it out when it likes
  work_file,    // read back soon, and rewritten by every run: nothing needs it on the disk
  new_copy,     // the new copy of a data file, which replace_file will make durable
};

/// Appending starts at the first 1Ah among the file's last 128 bytes (or at its end);
/// the first write cuts the file there, so that no old byte behind the end mark shows
/// after the new records. A file may be open on two channels only when both read.
/// A new copy starts its way to the disk while it is written, so that the fsync of its
/// replacement finds most of it there. A work file is written over in place and cut
/// after its last byte when it is closed (on every way it is closed), instead of being
/// emptied at the open: the same bytes in the end, without freeing the previous run's
/// copy first. Writing never goes through a link or into a file that has a second name:
/// such a name is removed and the file made anew; appending refuses a link.
void open_file(std::string_view dos_name, int channel, FileMode mode, FileUse use = FileUse::record_file);
/// Closes one channel; a channel that is not open is passed over silently, a number
/// outside 1 to 255 is "Bad file name or number". Buffered bytes are written first: a
/// write that does not store them all closes the file and fails with "Disk full".
void close_file(int channel);
/// Closes every open channel, all of them even when one fails (its failure is thrown).
void close_file();
/// Closes every channel without ever failing: for the fatal report and program starts,
/// which must not be stopped by a second error. Buffered bytes are still written.
void close_all_channels_quietly() noexcept;

/// One record: each field between double quotes, commas between, CR LF. A field that
/// holds a double quote is written bare instead: between quotes it would read back as
/// two fields, while bare every such text that read_field gives reads back unchanged.
void write_record(int channel, std::initializer_list<std::string_view> fields);
void write_record(int channel, std::span<const std::string> fields);
void write_record(int channel, std::span<const std::string_view> fields);

/// The next field. The overload with `into` reuses its storage (the hot path of large jobs).
std::string read_field(int channel);
void read_field(int channel, std::string& into);

/// True when no byte is left before the end of the file or its first 1Ah byte; blanks or
/// a line end left are no end. The position does not move.
bool at_end(int channel);

/// Deletes the files that `dos_name` matches (* and ? in its last component, letters in
/// either case), but never a folder or a hidden file. Refuses before any file goes: no
/// match (also for a missing folder) is "File not found", a match that is open "File
/// already open", one that is read-only "Path/File access error".
void delete_files(std::string_view dos_name);
/// Gives a file a new name, in the same or another folder of one drive. Neither name may
/// hold wildcards and the new one must not exist; a refusal of the host that no message
/// of its own names is "Illegal function call".
void rename_file(std::string_view old_dos_name, std::string_view new_dos_name);

/// Puts a finished temporary file in place of a data file without a moment in which
/// the data file is missing or half written: fsync the temporary file, rename it over
/// the target (keeping the target's spelling), fsync the target's folder. Afterwards
/// the temporary file no longer exists. It stands for delete_files of the target and
/// rename_file of the temporary file onto its name, and fails as they would, before
/// anything changes: a target that is missing (or a folder) is "File not found", one
/// that is read-only "Path/File access error", either file open "File already open".
void replace_file(std::string_view temporary_dos_name, std::string_view target_dos_name);
