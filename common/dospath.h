#pragma once
// DOS names on a Linux host. "\" and "/" both separate; a drive letter X: maps to the
// host folder named by the environment variable DOS_DRIVE_X; a name without a drive is
// a host path, relative to the current folder or absolute. Existing components are
// found without regard to case (of the Latin letters and the Greek letters of code page
// 737); a component that does not exist keeps its spelling.

#include <string>
#include <string_view>
#include <vector>

struct HostName {
  std::string path;  // the host path, existing components in their on-disk spelling
  char drive = 0;    // 'A'..'Z' when the name began with a drive letter, else 0
};

/// Checks `dos_name` and maps it to the host. Fails with "Bad file name or number" when
/// the name is empty, "Bad file name" for a forbidden byte (below 20h, a double quote,
/// + , ; < = > [ ] |, or ':' anywhere but after a leading drive letter) or, unless
/// `wildcards_allowed`, for * or ?; "Device unavailable" for a drive that is not mapped.
/// Wildcards may stand only in the last component, which is then kept as given.
HostName resolve_name(std::string_view dos_name, bool wildcards_allowed = false);

/// The host folder and the last component of `dos_name`, split at the last separator
/// (the folder resolved case-blind, the last component as given, wildcards allowed).
/// "C:X*.TXT" gives DOS_DRIVE_C's folder and "X*.TXT"; "NAME" gives "." and "NAME".
struct HostFolderAndName {
  std::string folder;
  std::string name;
  char drive = 0;
};
HostFolderAndName split_name(std::string_view dos_name);

bool has_wildcards(std::string_view name);

/// The folder that holds host path `host_path`: "." for a bare name, "/" for a name in
/// the host's root; separators at the end of the path are passed over.
std::string host_folder_of(const std::string& host_path);

/// DOS wildcard matching, case-blind: names split at the last dot into name and
/// extension; '?' matches one character, or none at the end of its part; '*' matches
/// the rest of its part; a pattern without a dot has an empty extension.
/// "???.zip" matches "a.zip" and "abc.zip" but not "abcd.zip"; "*" matches "README"
/// but not "README.TXT"; "elvor*.*" matches "ELVOR038" and "elvor038.exe".
bool wildcard_match(std::string_view pattern, std::string_view name);

/// The names of the regular, non-hidden files in host folder `folder` that `pattern`
/// matches, in the order the file system lists them. A missing folder gives none; one
/// that cannot be read fails with the system's message ("Too many files" when no more
/// files can be opened, "Path/File access error" when the host refuses it).
std::vector<std::string> matching_files(const std::string& folder, std::string_view pattern);
