#pragma once
// How a run ends when it does not hand over. Only the console's own files include this.

#include <string_view>

/// The fatal report of `message` for the running module, every channel closed, then the
/// key prompt where the operator sits at the terminal. Returns the exit code, 255.
int fatal_report(std::string_view message);
/// "*Break*", every channel closed, the key prompt. Returns the exit code, 0.
int break_report();
