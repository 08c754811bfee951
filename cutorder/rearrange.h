#pragma once
// Moving the chosen entry's cuts to the front of the cuts file.

#include <cstdint>

#include "cutorder/cuts.h"

/// The cuts of the working group whose entry is the profile list's entry at
/// `chosen_position` go to the front in their order, all others follow in theirs. The
/// split goes through anadiat1.tmp (moved) and anadiat2.tmp (remaining), both in the
/// five-line layout; their fields are joined one per line into anadiat3.tmp, which
/// replaces the cuts file. The counter shows 1 to N for the split, then one more for
/// every field of the moved cuts, and is cleared at the end.
void rearrange_cuts_file(const Installation& installation, std::int64_t chosen_position);
