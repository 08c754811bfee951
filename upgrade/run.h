#pragma once
// The upgrade program's run: fade-in and start message, the program files of the release,
// the parameter file, end message and fade-out, its own files deleted, dulmenir.exe
// started in its place.

#include "upgrade/command.h"
#include "upgrade/fade.h"

/// What the run reaches outside the files: the command interpreter, the background
/// colour register and the clock of the fades, and whether there is a screen to fade.
struct UpgradeHost {
  CommandRunner run;
  ColourRegister colour_register;
  FadeClock* clock = nullptr;
  bool fades = true;
};

/// The host of the real program: run_command, set_background_register, the steady clock,
/// and fades only when console_has_terminal().
UpgradeHost console_upgrade_host();

/// The run on the console that run_console_program has set up (the graphics screen
/// cleared to colour 0, the cursor at row 1, column 1). Never returns: it ends in
/// run_program(root + "dulmenir.exe"), or with a BasicError: "Path/File access error",
/// after release_not_recorded_message, when a program file of the release stayed in the
/// temporary folder (replace_program), before the parameter file is touched.
void run_upgrade();
void run_upgrade_with(const UpgradeHost& host);
