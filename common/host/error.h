#pragma once
// The one error of the system. Every operation either succeeds or throws BasicError
// carrying the message text that the fatal report shows; no error codes travel up.

#include <stdexcept>
#include <string>
#include <string_view>

namespace msg {
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kInputPastEnd = "Input past end of file";
inline constexpr std::string_view kFileAlreadyOpen = "File already open";
inline constexpr std::string_view kFileAlreadyExists = "File already exists";
inline constexpr std::string_view kAccessError = "Path/File access error";
inline constexpr std::string_view kPermissionDenied = "Permission denied";
inline constexpr std::string_view kTooManyFiles = "Too many files";
inline constexpr std::string_view kDiskFull = "Disk full";
inline constexpr std::string_view kDeviceIoError = "Device I/O error";
inline constexpr std::string_view kBadFileName = "Bad file name";
inline constexpr std::string_view kBadFileNameOrNumber = "Bad file name or number";
inline constexpr std::string_view kBadFileMode = "Bad file mode";
inline constexpr std::string_view kRenameAcrossDisks = "Rename across disks";
inline constexpr std::string_view kDeviceUnavailable = "Device unavailable";
inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kOutOfStringSpace = "Out of string space";
}  // namespace msg

class BasicError : public std::runtime_error {
 public:
  explicit BasicError(std::string_view message) : std::runtime_error(std::string(message)) {}
  std::string_view message() const { return what(); }
};

[[noreturn]] void fail(std::string_view message);

/// What was being done when a system call failed: it selects the column of the errno
/// table, since one errno means different things to different operations (ENOENT is
/// "File not found" for a file to read, but "Path not found" for its folder).
enum class FileAction {
  open_read,    // open an existing file for reading
  open_write,   // create or empty a file
  open_append,  // create or extend a file
  read,         // read bytes from an open file
  write,        // write or flush bytes, fsync included
  remove,       // delete a file
  rename,       // rename a file, or replace one by rename
  start,        // start a program file
};

/// The system's message for `err` (an errno value) during `action`. The one table of
/// the system that turns host failures into its messages.
std::string_view errno_message(FileAction action, int err);
[[noreturn]] void fail_errno(FileAction action, int err);

/// As fail_errno for a failure on host path `host_path`: a missing file (ENOENT) whose
/// folder does not exist either is "Path not found", whatever the action.
[[noreturn]] void fail_errno_at(FileAction action, int err, const std::string& host_path);

/// Whether the folder that holds host path `host_path` exists ("." for a bare name).
bool parent_folder_exists(const std::string& host_path);

/// The report line, byte for byte: CR LF, the message, " in ", "line ",
/// "No line number in ", "module ", the module name, " at address ", hhhh:hhhh, CR LF.
std::string fatal_report_text(std::string_view message, std::string_view module);
