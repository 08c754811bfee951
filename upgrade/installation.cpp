/*
 * Forms the folder names from a root, passed in or fetched by get_root.
 */
#include "upgrade/installation.h"

#include "common/install.h"

Installation find_installation() { return installation_at(get_root()); }

Installation installation_at(const std::string& root) {
  return Installation{root, temporary_folder(root), data_folder(root)};
}
