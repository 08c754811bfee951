#pragma once
// The two arguments a program answers without starting: --help and --version, each as
// the only argument. The programs read no arguments otherwise (the suite passes none),
// and whatever else they are given is ignored, as on DOS.

#include <string>
#include <string_view>

enum class InformationRequest { none, help, version };

/// --help or --version when it is the only argument, exactly so spelled; none for
/// everything else, more arguments included.
InformationRequest information_request(int argc, const char* const* argv);

/// "talvenor (workshop-cut-order) 1.0.0": the program, the package and its release.
std::string version_line(std::string_view program);

/// Writes `usage` (help) or the version line to standard output, with no screen.
/// Returns the exit code: 0, or 1 when standard output does not take the text (said on
/// standard error), since a help that nobody got is no success.
int answer_information_request(InformationRequest request, std::string_view program, std::string_view usage);
