#pragma once
// The installation: path.dat names the root; the folders are the root and a fixed text.

#include <string>
#include <string_view>

/// The channels that the lookups use for the moment of their read; callers keep them free.
inline constexpr int kRootChannel = 255;       // path.dat in get_root
inline constexpr int kParameterChannel = 254;  // parambas.dat in get_parameter

/// The installation of one run: the root as path.dat gives it and the two folders that
/// the programs work in. The other folders of the suite (_bak\, _txt\, _dwg\, _vel\,
/// _man\, _bat\) are touched by neither program, so they are not formed. Every path is
/// joined by plain concatenation: no separator is ever added, none is checked.
struct Installation {
  std::string root;              // as read, normally with its trailing backslash
  std::string data_folder;       // root + "_dat\": parambas.dat and the data files
  std::string temporary_folder;  // root + "_tmp\": the work files

  /// `name` in the data folder, in the temporary folder, or (a program) in the root.
  std::string data_file(std::string_view name) const { return data_folder + std::string(name); }
  std::string temporary_file(std::string_view name) const { return temporary_folder + std::string(name); }
  std::string program(std::string_view name) const { return root + std::string(name); }
};

/// The first field of path.dat in the current folder (read on kRootChannel).
std::string get_root();

/// The folders of `root`, formed once per run right after the root has been read.
Installation form_folders(const std::string& root);

/// The installation that path.dat in the current folder names: form_folders(get_root()).
Installation find_installation();

/// Sets `result` to the value of the first record of parambas.dat in `data_folder` whose
/// name equals `key` exactly; leaves it unchanged when none does. Fields are read in
/// threes whatever the lines, on kParameterChannel.
void get_parameter(const std::string& data_folder, const std::string& key, std::string& result);
