// DOS names and wildcards on arbitrary texts, with drive C: mapped to a scratch folder
// that holds a few files in mixed case. Only BasicError with one of the system's
// messages may come out; wildcard matching must be case-blind, a name must match
// itself and "*.*" must match every name; the files listed for a pattern must match it.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/host/dospath.h"
#include "common/host/error.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The texts a BasicError may carry here. They are compared by content, so a message missing from
// this list ends the run even when the failure itself was proper.
constexpr std::array kMessages = {msg::kFileNotFound,        msg::kPathNotFound,      msg::kInputPastEnd,
                                  msg::kFileAlreadyOpen,     msg::kFileAlreadyExists, msg::kAccessError,
                                  msg::kPermissionDenied,    msg::kTooManyFiles,      msg::kDiskFull,
                                  msg::kDeviceIoError,       msg::kBadFileName,       msg::kBadFileNameOrNumber,
                                  msg::kBadFileMode,         msg::kRenameAcrossDisks, msg::kDeviceUnavailable,
                                  msg::kIllegalFunctionCall, msg::kOutOfMemory,       msg::kOutOfStringSpace};

void check_message(const BasicError& e, std::string_view where) {
  for (const std::string_view known : kMessages)
    if (e.message() == known) return;
  property_broken(where, e.message());
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  // The cast matters: std::toupper takes an unsigned char value or EOF, and bytes from 80h up
  // would be negative where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What split_name must give as the name: everything after the last separator, or
// after a leading drive letter when there is no separator.
std::string_view last_component(std::string_view dos_name) {
  // Both separators count, and the last one wins: "C:\ROOT/a.b" gives "a.b", while "ROOT\" gives
  // an empty name.
  const std::size_t separator = dos_name.find_last_of("\\/");
  if (separator != std::string_view::npos) return dos_name.substr(separator + 1);
  // The colon counts as a drive mark only behind a letter: "C:abc" gives "abc", but "1:abc" stays
  // whole.
  if (dos_name.size() >= 2 && dos_name[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_name[0])))
    return dos_name.substr(2);
  return dos_name;
}

void check_wildcards(const std::string& pattern, const std::string& name) {
  const bool match = wildcard_match(pattern, name);
  // Pattern and name get opposite cases, both ways round, so a comparison that folds just one side
  // shows up.
  if (wildcard_match(ascii_upper(pattern), ascii_lower(name)) != match ||
      wildcard_match(ascii_lower(pattern), ascii_upper(name)) != match)
    property_broken("wildcard_match depends on case", pattern + "  vs  " + name);
  // The name serves as its own pattern here, so one holding wildcards is left out.
  if (!has_wildcards(name) && !wildcard_match(name, name)) property_broken("a name does not match itself", name);
  if (!wildcard_match("*.*", name)) property_broken("*.* does not match a name", name);
}

// The two halves have a try block each: when resolve_name refuses a name with a BasicError,
// split_name and matching_files are still exercised on it.
void check_names(const std::string& dos_name, bool wildcards_allowed) {
  try {
    const HostName host = resolve_name(dos_name, wildcards_allowed);
    if (host.path.empty()) property_broken("resolve_name gave an empty path", dos_name);
    if (!wildcards_allowed && has_wildcards(dos_name)) property_broken("resolve_name let wildcards through", dos_name);
  } catch (const BasicError& e) {
    check_message(e, "resolve_name failed with a message outside the system's table");
  }
  try {
    const HostFolderAndName split = split_name(dos_name);
    if (split.name != last_component(dos_name))
      property_broken("split_name did not keep the last component as given", dos_name + "  ->  " + split.name);
    // An empty list passes; this checks what is listed, not whether a matching file was left out.
    for (const std::string& file : matching_files(split.folder, split.name))
      if (!wildcard_match(split.name, file))
        property_broken("matching_files listed a file that does not match", split.name + "  vs  " + file);
  } catch (const BasicError& e) {
    check_message(e, "split_name failed with a message outside the system's table");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& folder = enter_scratch_folder();
  setenv("DOS_DRIVE_C", folder.c_str(), 1);
  // A drive D: inherited from the environment would let inputs reach folders outside the scratch
  // folder.
  unsetenv("DOS_DRIVE_D");
  mkdir("Root", 0755);
  mkdir("Root/_DAT", 0755);
  mkdir("Root/_tmp", 0755);
  // The folders must exist by now, since put_file creates files but no folders. The names cover
  // mixed case, no extension, a leading dot and several dots.
  for (const char* file :
       {"Root/_DAT/Alakopa.DAT", "Root/_DAT/parambas.dat", "Root/_tmp/PROTER06.TMP", "Root/_tmp/anadiat3.tmp",
        "Root/elvor038.exe", "Root/ELVOR038", "Root/.hidden", "Root/abc.zip", "Root/a.b.c", "README"})
    put_file(file, "x");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // FuzzedDataProvider takes this flag from the last byte of the data, while the strings come from
  // the front.
  const bool wildcards_allowed = input.ConsumeBool();
  // A backslash followed by another character ends this string, and a doubled one stands for a
  // single backslash. So C:\\*.*\-README! gives the pattern C:\*.*, the name README and, from the
  // low bit of "!" (21h), true.
  const std::string pattern = input.ConsumeRandomLengthString(256);
  const std::string name = input.ConsumeRemainingBytesAsString();
  check_wildcards(pattern, name);
  check_names(pattern, wildcards_allowed);
  check_names(name, wildcards_allowed);
  return 0;
}
