/*
 * String work builds and splits the paths, while the predicates that take a path ask the system
 * afresh on each call and answer false when that fails.
 */
#include "common/host/host_path.h"

#include <sys/stat.h>

std::string join_path(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string host_folder_of(const std::string& host_path) {
  std::string path = host_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // By now "/a/b//" is "/a/b": the slash found is at 2, which gives "/a".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The cut below would give an empty string, which join_path takes as the current folder.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool entry_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_read_only(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
