#pragma once
// Deleting a profile entry's cuts from the cuts file, after the operator confirms it.

#include <cstdint>

#include "cutorder/cuts.h"

/// Asks for "+" on the message row. Only "+" confirms: then every cut of the working
/// group whose entry is the profile list's entry at `chosen_position` is left out of a
/// new cuts file (five-line layout), which replaces the old one. Confirmed or not, ends
/// by starting root + "talvenor.exe", so the next run lists the changed cuts file.
[[noreturn]] void delete_profile_cuts(const Installation& installation, std::int64_t chosen_position);
