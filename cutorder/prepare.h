#pragma once
// Cut list preparation: from the cuts file to the profile list proter06.tmp, one line
// per distinct profile entry of the working group in order of first occurrence, each
// with its marked flag; on the way the group cuts file proter04.tmp and the entry file
// proter05.tmp. The progress counter ends at N + G + E (cuts, group cuts, entries).

#include "cutorder/cuts.h"

/// Returns with the profile list complete (at least one line), rows 22 and 23 of the
/// side panel cleared and the message row still standing. An empty cuts file shows its
/// message, waits 3 seconds or for a key, and starts root + "tirva.exe" instead; no
/// temporary file is touched then.
void prepare_cut_list(const Installation& installation);
