// run_program: the next program of the suite takes this one's place.

#include "common/console/program_start.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/console/console_state.h"
#include "common/host/error.h"
#include "common/text/cp737.h"

namespace {

// ".EXE" for a name without extension; only .EXE and .COM, in any case, may start.
std::string program_file_name(std::string_view dos_path) {
  std::string name(dos_path);
  const auto separator = name.find_last_of("\\/:");
  const std::string_view last = std::string_view(name).substr(separator == std::string::npos ? 0 : separator + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return name + ".EXE";
  const std::string_view extension = last.substr(dot + 1);
  if (!same_ignoring_case(extension, "EXE") && !same_ignoring_case(extension, "COM")) fail(msg::kBadFileMode);
  return name;
}

}  // namespace

void run_program(std::string_view dos_path) {
  check_interrupts();
  auto& device = console_state().device;
  if (!device) fail(msg::kDeviceUnavailable);
  device->start_program(program_file_name(dos_path));
  std::abort();  // start_program never returns, but a virtual call does not say so
}
