#pragma once
// The installation: path.dat names the root; the folders are the root and a fixed text.

#include <string>
#include <vector>

/// The channels that the lookups use for the moment of their read; callers keep them free.
inline constexpr int kRootChannel = 255;       // path.dat in get_root
inline constexpr int kParameterChannel = 254;  // parambas.dat in get_parameter

/// The first field of path.dat in the current folder (read on kRootChannel).
std::string get_root();

/// The folders in the cut-order program's order (seven) or the upgrade program's (eight).
enum class FolderSet { cut_order, upgrade };
std::vector<std::string> form_folders(const std::string& root, FolderSet set);

/// The root followed by "_dat\" and "_tmp\": the two folders that the programs use.
std::string data_folder(const std::string& root);
std::string temporary_folder(const std::string& root);

/// Sets `result` to the value of the first record of parambas.dat in `data_folder` whose
/// name equals `key` exactly; leaves it unchanged when none does. Fields are read in
/// threes whatever the lines, on kParameterChannel.
void get_parameter(const std::string& data_folder, const std::string& key, std::string& result);
