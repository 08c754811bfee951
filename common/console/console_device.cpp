#include "common/console/console_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/host/dospath.h"
#include "common/host/error.h"
#include "common/host/signals.h"
#include "common/records/record_channels.h"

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
