/*
 * Gives fuzz targets a scratch folder to work in, files written whole, and one way to report a
 * finding. Failures of the set-up and broken properties both end in abort, after a line on stderr.
 * Details pass through printable first, so raw input bytes cannot garble the report.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

const std::string& enter_scratch_folder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
      std::perror("scratch folder");
      std::abort();
    }
    return pattern;
  }();
  return folder;
}

void put_file(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, hence the loop.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

void property_broken(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "PROPERTY BROKEN: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", printable(detail).c_str());
  std::abort();
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    // The backslash is escaped too, so a line feed (\x0a) differs from those four characters typed
    // out (\x5cx0a).
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}
