#pragma once
// Host paths, put together and looked at one way everywhere. Nothing here knows DOS
// names: common/dospath maps those onto host paths.

#include <sys/stat.h>

#include <string>
#include <string_view>

/// `name` inside host folder `folder`: one '/' between them, none added after a folder
/// that ends in one; an empty folder (the current one) gives `name` alone.
std::string join_path(const std::string& folder, std::string_view name);

/// The folder that holds host path `host_path`: "." for a bare name, "/" for a name in
/// the host's root; separators at the end of the path are passed over.
std::string host_folder_of(const std::string& host_path);

/// Whether there is an entry of any kind at `path`; a link counts, where it points or not.
bool entry_exists(const std::string& path);
/// Whether `path` is a folder, or a regular file, following links.
bool is_folder(const std::string& path);
bool is_regular_file(const std::string& path);

/// Whether `info` describes what DOS calls a read-only file: a regular file that nobody
/// may write. It is kept from writing, replacing and deleting for every user, root too,
/// as the attribute kept it on DOS.
bool is_read_only(const struct stat& info);
