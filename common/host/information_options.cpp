/*
 * Recognises a lone --help or --version and answers it straight on the descriptors, so that a
 * failed write shows in the exit code.
 */
#include "common/host/information_options.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "common/host/write_all.h"

// The build gives the package and release from the project's one statement of them.
#ifndef PACKAGE_NAME
#error "PACKAGE_NAME must come from the build"
#endif
#ifndef PACKAGE_VERSION
#error "PACKAGE_VERSION must come from the build"
#endif

InformationRequest information_request(int argc, const char* const* argv) {
  // argc counts the program's name too, so 2 means one argument; a string_view must not be built
  // from a null pointer.
  if (argc != 2 || argv[1] == nullptr) return InformationRequest::none;
  const std::string_view argument = argv[1];
  if (argument == "--help") return InformationRequest::help;
  if (argument == "--version") return InformationRequest::version;
  return InformationRequest::none;
}

std::string version_line(std::string_view program) {
  // The macros must be string literals, since the compiler joins them to their neighbours.
  return std::string(program) + " (" PACKAGE_NAME ") " PACKAGE_VERSION "\n";
}

int answer_information_request(InformationRequest request, std::string_view program, std::string_view usage) {
  const std::string text = request == InformationRequest::version ? version_line(program) : std::string(usage);
  const int error = write_all(STDOUT_FILENO, text);
  if (error == 0) return 0;
  const std::string complaint = std::string(program) + ": standard output: " + std::strerror(error) + "\n";
  write_all(STDERR_FILENO, complaint);
  return 1;
}
