#pragma once
// DOS names on a Linux host. "\" and "/" both separate; a drive letter X: maps to the
// host folder named by the environment variable DOS_DRIVE_X; a name without a drive is
// a host path, relative to the current folder or absolute. A drive's name that does not
// start with a separator (C:ROOT\, C:..\X, C:) starts at the drive's current folder:
// the process's current folder when that lies inside the drive's folder, else the
// drive's root; "." and ".." are taken by the name, and never above the drive's root. A DOS name is code page 737
// bytes, a host name UTF-8, the convention of Linux file systems: existing components
// are found without regard to case (of the Latin letters and the Greek letters of code
// page 737), under their UTF-8 spelling or under the bytes as they stand (as folders
// copied byte for byte from DOS media have them); a component that does not exist is
// spelt in UTF-8.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/host_path.h"

struct HostName {
  std::string path;  // the host path, existing components in their on-disk spelling
  char drive = 0;    // 'A'..'Z' when the name began with a drive letter, else 0
};

/// Checks `dos_name` and maps it to the host. Fails with "Bad file name or number" when
/// the name is empty, "Bad file name" for a forbidden byte (below 20h, a double quote,
/// + , ; < = > [ ] |, or ':' anywhere but after a leading drive letter) or, unless
/// `wildcards_allowed`, for * or ?; "Device unavailable" for a drive that is not mapped;
/// "Path not found" for a ".." above a drive's root.
/// Wildcards may stand only in the last component, which is then kept as given.
HostName resolve_name(std::string_view dos_name, bool wildcards_allowed = false);

/// The host folder and the last component of `dos_name`, split at the last separator
/// (the folder resolved case-blind, the last component as given, wildcards allowed).
/// "C:\X*.TXT" gives DOS_DRIVE_C's folder and "X*.TXT", "C:X*.TXT" the drive's current
/// folder and "X*.TXT"; a drive alone ("C:") its current folder and no name; "NAME"
/// gives "." and "NAME".
struct HostFolderAndName {
  std::string folder;
  std::string name;
  char drive = 0;
};
HostFolderAndName split_name(std::string_view dos_name);

bool has_wildcards(std::string_view name);

/// The entry of host folder `folder`, of any kind, that the DOS name component
/// `component` names, in its on-disk spelling; nullopt when none does. An entry names it
/// when its name, as it stands or in its DOS spelling, is the component without regard
/// to case. Of several such entries the one spelt exactly as given wins (its bytes, then
/// its UTF-8 spelling), else the smallest name, so that every lookup of a name, by any
/// part of the program, finds the same file whatever order the folder lists them in.
std::optional<std::string> find_entry(const std::string& folder, std::string_view component);

/// The host name for a DOS name component that is to be created: its bytes 80h-FFh
/// become their UTF-8 characters, the rest stays.
std::string host_spelling(std::string_view component);

/// The DOS name of a host name: the CP737 bytes of a UTF-8 name whose characters CP737
/// all holds, else the name's own bytes.
std::string dos_spelling(std::string_view host_name);

/// DOS wildcard matching of DOS pattern `pattern` against host name `name`, case-blind:
/// names split at the last dot into name and extension; '?' matches one character, or
/// none at the end of its part; '*' matches the rest of its part; a pattern without a dot
/// has an empty extension. The name matches when its bytes or its DOS spelling do, so a
/// '?' stands for one Greek letter of a UTF-8 name.
/// "???.zip" matches "a.zip" and "abc.zip" but not "abcd.zip"; "*" matches "README"
/// but not "README.TXT"; "elvor*.*" matches "ELVOR038" and "elvor038.exe".
bool wildcard_match(std::string_view pattern, std::string_view name);

/// The names of the regular, non-hidden files in host folder `folder` that `pattern`
/// matches, in the order the file system lists them. A missing folder gives none; one
/// that cannot be read fails with the system's message ("Too many files" when no more
/// files can be opened, "Path/File access error" when the host refuses it).
std::vector<std::string> matching_files(const std::string& folder, std::string_view pattern);
