#pragma once
// The 64-bit fingerprint of an entry's four texts, by which the entry index finds and
// sorts the entries.

#include <cstdint>
#include <string_view>

#include "cutorder/entry_log.h"

/// Each text goes in with its length, so that no bytes move from one text to the next
/// without changing it.
std::uint64_t entry_fingerprint(const EntryTexts& entry);

/// The fingerprint of one run of bytes, in the same way.
std::uint64_t bytes_fingerprint(std::string_view bytes);
