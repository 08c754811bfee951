#pragma once
// The pieces of the built-in interpreter shared by its commands. Nothing here throws for
// a file problem: every problem becomes a DOS-style message on the screen.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/dospath.h"

namespace shell {

// The interpreter's own messages, as DOS printed them.
inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kRequiredParameterMissing = "Required parameter missing";
inline constexpr std::string_view kTooManyParameters = "Too many parameters";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kInvalidDrive = "Invalid drive";
inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kInsufficientDiskSpace = "Insufficient disk space";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kFileCreationError = "File creation error";
inline constexpr std::string_view kReadError = "Read error";
inline constexpr std::string_view kTooManyOpenFiles = "Too many open files";
inline constexpr std::string_view kOntoItself = "File cannot be copied onto itself";

using Arguments = std::vector<std::string_view>;

void copy_command(const Arguments& arguments);
void del_command(const Arguments& arguments);

/// One line of the interpreter's output: it scrolls the print area like any output.
void say(std::string_view text);
/// "        1 file(s) copied": the count right-aligned in nine columns.
std::string copied_count_text(int count);

/// The part of a name as given up to and including its last separator, or its drive
/// ("C:"): put before a found file's name when the interpreter lists it.
std::string_view given_folder(std::string_view dos_name);
/// A name found on disk, for the screen (a UTF-8 host name shown in CP737).
std::string screen_name(std::string_view host_name);

/// split_name without the throw: the message for a name that cannot be mapped
/// (kInvalidDrive for an unmapped drive, else `otherwise`) comes back instead.
struct Located {
  HostFolderAndName where;
  std::string_view problem;  // empty when the name was mapped
};
Located locate(std::string_view dos_name, std::string_view otherwise);

/// matching_files that reports an unreadable folder as no files.
std::vector<std::string> files_matching(const std::string& folder, std::string_view pattern);

}  // namespace shell
