#pragma once
// Recording a release in the parameter file and removing the release archives.

#include <string>

#include "common/install/install.h"
#include "upgrade/command.h"

/// Reads the release string (the first field of T + "elvorthm.tmp"), sets every record
/// "ekdosi" to it (set_parameter), looks up "diefth" into an empty A in the rewritten file
/// and runs "del " + A + "???.zip" through `run` (quoted when A holds a blank). A value of diefth that holds command
/// syntax (holds_command_syntax) names no folder: that line is then left out, with
/// archives_left_message on the screen, once it has passed the length check.
void update_parameters(const Installation& installation, const CommandRunner& run);

/// Rewrites D + "parambas.dat" through the work file T + "parambas.tmp": records of three
/// fields in their order, every field quoted, the value of every record whose name equals
/// `name` (same bytes, same length) set to `value`. The work file takes the parameter
/// file's place only when it is complete; any failure before leaves the parameter file as
/// it was.
void set_parameter(const Installation& installation, const std::string& name, const std::string& value);
