#include "common/host/dospath.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "common/host/error.h"
#include "common/text/cp737.h"
#include "common/text/utf8.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_forbidden(unsigned char c) { return c < 0x20 || (c != 0 && std::strchr("\"+,;<=>[]|", c) != nullptr); }

struct ParsedName {
  std::string base;  // "" relative to the current folder, "/" the host root, or a drive folder
  char drive = 0;
  // The drive's current folder (its components, when it starts there), then the name's.
  std::vector<std::string> components;
  bool trailing_separator = false;
  bool has_name = false;  // the last component is the name's own, not a folder of the start
};

// The process's current folder as components below host folder `drive_folder`, or
// nullopt when it does not lie inside it. Both are compared as the kernel resolves them
// (getcwd gives the current folder so), so that a drive mapped through a link, or a
// current folder reached through one, still counts; the components are on-disk names.
std::optional<std::vector<std::string>> current_folder_below(const std::string& drive_folder) {
  std::unique_ptr<char, void (*)(void*)> drive(::realpath(drive_folder.c_str(), nullptr), std::free);
  std::unique_ptr<char, void (*)(void*)> current(::getcwd(nullptr, 0), std::free);
  if (!drive || !current) return std::nullopt;
  const std::string_view drive_path = drive.get();
  std::string_view rest = current.get();
  if (drive_path != "/") {
    if (rest.substr(0, drive_path.size()) != drive_path) return std::nullopt;
    rest.remove_prefix(drive_path.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // /c2 is not inside /c
  }
  std::vector<std::string> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/') {
      if (i > start) components.emplace_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

// A drive's names as DOS reads them: "." stays where it is and ".." goes back one folder,
// by the name alone (a folder that is not there can be gone back from), and there is no
// folder above a drive's root ("Path not found"), so that no name of a drive reaches
// outside the host folder that the drive maps to.
std::vector<std::string> without_dot_folders(std::vector<std::string> components) {
  std::vector<std::string> kept;
  for (std::string& component : components) {
    if (component == ".") continue;
    if (component == "..") {
      if (kept.empty()) fail(msg::kPathNotFound);
      kept.pop_back();
      continue;
    }
    kept.push_back(std::move(component));
  }
  return kept;
}

ParsedName parse(std::string_view dos_name, bool wildcards_allowed) {
  if (dos_name.empty()) fail(msg::kBadFileNameOrNumber);
  ParsedName parsed;
  std::string_view rest = dos_name;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    parsed.drive = cp737_capital(rest[0]);
    rest.remove_prefix(2);
  }
  for (unsigned char c : rest) {
    if (is_forbidden(c) || c == ':') fail(msg::kBadFileName);
  }

  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || is_separator(rest[i])) {
      if (i > start) parsed.components.emplace_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  parsed.trailing_separator = !rest.empty() && is_separator(rest.back());
  parsed.has_name = !parsed.components.empty() && !parsed.trailing_separator;
  for (std::size_t i = 0; i < parsed.components.size(); ++i) {
    const bool last = i + 1 == parsed.components.size() && !parsed.trailing_separator;
    if (has_wildcards(parsed.components[i]) && (!last || !wildcards_allowed)) fail(msg::kBadFileName);
  }
  const bool absolute = !rest.empty() && is_separator(rest.front());
  if (parsed.drive != 0) {
    const std::string variable = std::string("DOS_DRIVE_") + parsed.drive;
    const char* folder = std::getenv(variable.c_str());
    if (folder == nullptr || *folder == '\0') fail(msg::kDeviceUnavailable);
    parsed.base = folder;
    // A name that does not start at the drive's root starts at its current folder: the
    // process's own when it lies inside the drive's folder, else the root, where a
    // process started elsewhere stands on DOS as well.
    if (!absolute) {
      if (auto current = current_folder_below(parsed.base)) {
        current->insert(current->end(), std::make_move_iterator(parsed.components.begin()),
                        std::make_move_iterator(parsed.components.end()));
        parsed.components = std::move(*current);
      }
    }
  } else if (absolute) {
    parsed.base = "/";
  }
  return parsed;
}

// Whether host name `host_name` names DOS name component `component`: by its bytes, or
// by its DOS spelling. The second is looked for only where the name holds bytes of
// UTF-8 characters, which no ASCII name has.
bool names_component(std::string_view host_name, std::string_view component) {
  if (same_ignoring_case(host_name, component)) return true;
  // A name spelt in UTF-8 is longer than its DOS spelling; an ASCII one is its own.
  if (host_name.size() <= component.size()) return false;
  const std::optional<std::string> dos = utf8_to_cp737(host_name);
  return dos && same_ignoring_case(*dos, component);
}

// Walks the components from the base; once one is missing, the rest cannot exist and
// are spelt as new names. A wildcard pattern is matched later, against the folder's names.
std::string resolve_components(const ParsedName& parsed, std::size_t count, bool keep_last) {
  std::vector<std::string> components(parsed.components.begin(), parsed.components.begin() + count);
  if (parsed.drive != 0) components = without_dot_folders(std::move(components));
  count = components.size();
  std::string path = parsed.base;
  bool missing = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view component = components[i];
    if (component == "." || component == ".." || (keep_last && i + 1 == count)) {
      path = join_path(path, component);
      continue;
    }
    const std::optional<std::string> entry = missing ? std::nullopt : find_entry(path, component);
    missing = !entry;
    path = join_path(path, entry ? *entry : host_spelling(component));
  }
  return path;
}

}  // namespace

bool has_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

std::optional<std::string> find_entry(const std::string& folder, std::string_view component) {
  // The spelling given, as bytes and in UTF-8, is found without listing the folder.
  if (entry_exists(join_path(folder, component))) return std::string(component);
  std::string utf8 = host_spelling(component);
  if (utf8 != component && entry_exists(join_path(folder, utf8))) return utf8;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (names_component(name, component) && (!found || name < *found)) found = std::string(name);
  }
  return found;
}

std::string host_spelling(std::string_view component) {
  std::string host;
  host.reserve(component.size());
  for (const char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      host += c;
    } else {
      append_utf8(host, cp737_to_unicode(byte));
    }
  }
  return host;
}

std::string dos_spelling(std::string_view host_name) {
  return utf8_to_cp737(host_name).value_or(std::string(host_name));
}

HostName resolve_name(std::string_view dos_name, bool wildcards_allowed) {
  const ParsedName parsed = parse(dos_name, wildcards_allowed);
  const bool wild_last = parsed.has_name && has_wildcards(parsed.components.back());
  HostName host;
  host.drive = parsed.drive;
  host.path = resolve_components(parsed, parsed.components.size(), wild_last);
  if (parsed.trailing_separator && !parsed.components.empty()) host.path += '/';
  if (host.path.empty()) host.path = ".";
  return host;
}

HostFolderAndName split_name(std::string_view dos_name) {
  const ParsedName parsed = parse(dos_name, true);
  HostFolderAndName split;
  split.drive = parsed.drive;
  std::size_t folder_count = parsed.components.size();
  if (parsed.has_name) {
    --folder_count;
    split.name = std::string(parsed.components.back());
  }
  split.folder = resolve_components(parsed, folder_count, false);
  if (split.folder.empty()) split.folder = ".";
  return split;
}

namespace {

// One part of a name (before or after its last dot) against one part of a pattern.
bool match_part(std::string_view pattern, std::string_view part) {
  std::size_t at = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (at < part.size()) ++at;  // at the end of the part, '?' stands for nothing
      continue;
    }
    if (at >= part.size() || cp737_capital(p) != cp737_capital(part[at])) return false;
    ++at;
  }
  return at == part.size();
}

void split_at_last_dot(std::string_view name, std::string_view& stem, std::string_view& extension) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    stem = name;
    extension = {};
  } else {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

bool is_listed_regular_file(const std::string& folder, const dirent* entry) {
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
  return is_regular_file(join_path(folder, entry->d_name));
}

bool matches_pattern(std::string_view pattern, std::string_view name) {
  std::string_view pattern_stem, pattern_extension, stem, extension;
  split_at_last_dot(pattern, pattern_stem, pattern_extension);
  split_at_last_dot(name, stem, extension);
  return match_part(pattern_stem, stem) && match_part(pattern_extension, extension);
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (matches_pattern(pattern, name)) return true;
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return false;
  const std::optional<std::string> dos = utf8_to_cp737(name);
  return dos && matches_pattern(pattern, *dos);
}

std::vector<std::string> matching_files(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  const std::string where = folder.empty() ? "." : folder;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(where.c_str()), ::closedir);
  if (!dir) {
    // A folder that is not there holds no file; one that cannot be read is a failure.
    if (errno == ENOENT || errno == ENOTDIR) return names;
    fail_errno(FileAction::open_read, errno);
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // Names with a leading dot are the host's hidden files (and "." and "..").
    if (name.empty() || name.front() == '.') continue;
    if (!wildcard_match(pattern, name) || !is_listed_regular_file(where, entry)) continue;
    names.emplace_back(name);
  }
  return names;
}
