#include "upgrade/replace.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "common/console.h"
#include "common/dospath.h"
#include "common/error.h"
#include "upgrade/texts.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> kExtensions = {".exe", ".obj"};

// The host file that a DOS name names, or "" when the name cannot be resolved (a drive
// that is not mapped, a forbidden byte): such a file cannot be looked at.
std::string host_file(const std::string& dos_name) {
  try {
    return resolve_name(dos_name).path;
  } catch (const BasicError&) {
    return "";
  }
}

bool same_bytes(const std::string& first_path, const std::string& second_path) {
  std::error_code error;
  const auto first_size = fs::file_size(first_path, error);
  if (error) return false;
  const auto second_size = fs::file_size(second_path, error);
  if (error || first_size != second_size) return false;
  std::ifstream first(first_path, std::ios::binary);
  std::ifstream second(second_path, std::ios::binary);
  if (!first || !second) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  std::string first_chunk(kChunk, '\0');
  std::string second_chunk(kChunk, '\0');
  for (;;) {
    first.read(first_chunk.data(), kChunk);
    second.read(second_chunk.data(), kChunk);
    const auto got = first.gcount();
    if (got != second.gcount()) return false;
    if (first_chunk.compare(0, static_cast<std::size_t>(got), second_chunk, 0,
                            static_cast<std::size_t>(got)) != 0) {
      return false;
    }
    if (got < static_cast<std::streamsize>(kChunk)) return !first.bad() && !second.bad();
  }
}

// Where "copy SOURCE target" puts a file into the folder `target`: an empty target is the
// current folder, "C:" the drive's current folder.
std::string copied_file(const std::string& target, const std::string& file_name) {
  if (target.empty()) return file_name;
  const char last = target.back();
  if (last == ':' || last == '\\' || last == '/') return target + file_name;
  return target + "\\" + file_name;
}

// A release file may leave the temporary folder when deleting it loses nothing: it is not
// there (the "del" line then only reports it missing), or the copy target, the root
// folder, holds its bytes. The copy target is looked at rather than root + name: for a
// root without its trailing backslash the two are different places.
bool release_file_may_go(const Installation& installation, const std::string& target,
                         const std::string& file_name) {
  const std::string release = host_file(installation.temporary_file(file_name));
  if (release.empty()) return false;  // not to be looked at: keep it, to be safe
  if (!is_regular_file(release)) return true;
  const std::string installed = host_file(copied_file(target, file_name));
  return !installed.empty() && is_regular_file(installed) && same_bytes(release, installed);
}

}  // namespace

void replace_program(const Installation& installation, std::string_view name,
                     const CommandRunner& run) {
  // The copy target is the root written without its trailing backslash; an empty root
  // has no such folder.
  if (installation.root.empty()) fail(msg::kIllegalFunctionCall);
  // path.dat must not be able to turn a copy into a pipe or a redirection. No DOS folder
  // has such a name, and the file layer would stop at the release file with the same
  // message: stopping before the first line only keeps the interpreter out of it.
  if (holds_command_syntax(installation.root)) fail(msg::kBadFileName);
  const std::string target = installation.root.substr(0, installation.root.size() - 1);
  const std::string release = installation.temporary_file(name);

  for (const std::string_view extension : kExtensions) {
    run("copy " + release + std::string(extension) + " " + target);
  }
  for (const std::string_view extension : kExtensions) {
    const std::string file_name = std::string(name) + std::string(extension);
    const std::string line = "del " + release + std::string(extension);
    check_command_length(line);
    if (release_file_may_go(installation, target, file_name)) {
      run(line);
    } else {
      put_text(kept_in_temporary_message(file_name), true);
    }
  }
}
