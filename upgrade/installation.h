#pragma once
// The installation as the upgrade program sees it: the root read from path.dat and the
// two of its folders that the program works in. The other six folders of the upgrade
// program's folder set are never touched, so they are not formed here.

#include <string>

struct Installation {
  std::string root;              // as read, normally with its trailing backslash
  std::string temporary_folder;  // root + "_tmp\": the release and the work file
  std::string data_folder;       // root + "_dat\": parambas.dat
};

/// The root from path.dat in the current folder (get_root) and its folders.
Installation find_installation();

/// The folders of `root`, formed by plain concatenation as everywhere in the suite.
Installation installation_at(const std::string& root);
