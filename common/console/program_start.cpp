// run_program: the next program of the suite takes this one's place.

#include "common/console/program_start.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "common/console/console.h"
#include "common/console/console_device.h"
#include "common/console/console_state.h"
#include "common/text/cp737.h"
#include "common/host/dospath.h"
#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/host/signals.h"

namespace {

// ".EXE" for a name without extension; only .EXE and .COM, in any case, may start.
std::string program_file_name(std::string_view dos_path) {
  std::string name(dos_path);
  const auto separator = name.find_last_of("\\/:");
  const std::string_view last =
      std::string_view(name).substr(separator == std::string::npos ? 0 : separator + 1);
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

// The way every device but the unit tests' memory starts a program.
void ConsoleDevice::start_program(const std::string& name) {
  const HostName host = resolve_name(name);
  struct stat info {};
  if (::stat(host.path.c_str(), &info) != 0) fail_errno(FileAction::start, errno);
  // A FIFO, a device or a socket under a program's name is no program file; nothing is
  // started and nothing of this program is given up for it.
  if (!S_ISREG(info.st_mode)) fail(msg::kAccessError);

  present();
  close_all_channels_quietly();
  flush_output();
  std::fflush(nullptr);
  release();
  restore_signal_handlers();

  // The folder and the environment stay as they are; the program is started by its
  // path, with no shell in between.
  std::string path = host.path;
  char* argv[] = {path.data(), nullptr};
  execv(path.c_str(), argv);

  const int error = errno;
  install_signal_handlers();
  reacquire();
  fail_errno(FileAction::start, error);
}
