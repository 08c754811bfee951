#pragma once
// What the fuzz targets share: a private scratch folder that is the current folder for
// the whole run, and a way to put an input on disk as a file.

#include <string>
#include <string_view>

/// Makes a fresh folder under $TMPDIR (or /tmp) once per process and changes into it.
/// Returns its absolute path.
const std::string& enter_scratch_folder();

/// Writes `bytes` to `path` (relative to the current folder), replacing it. Aborts on
/// failure: a fuzz run that cannot write its own scratch files finds nothing.
void put_file(const std::string& path, std::string_view bytes);

/// Reports a broken property with `what` and aborts, so that libFuzzer keeps the input.
[[noreturn]] void property_broken(std::string_view what, std::string_view detail = {});

/// `bytes` as printable text: C escapes for everything outside 20h-7Eh.
std::string printable(std::string_view bytes);
