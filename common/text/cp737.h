#pragma once
// Code page 737 (Greek) and Unicode. Bytes 00h-1Fh and 7Fh map to the PC's glyphs
// (00h to a blank), so a byte of any value can be shown and none is a control code.

#include <optional>
#include <string>
#include <string_view>

char32_t cp737_to_unicode(unsigned char byte);
std::optional<unsigned char> unicode_to_cp737(char32_t code_point);

/// UTF-8 text as CP737 bytes, or nullopt when it is not valid UTF-8 or holds a character
/// that CP737 cannot hold.
std::optional<std::string> utf8_to_cp737(std::string_view utf8);
/// UTF-8 text (such as a literal in this source code) to CP737 bytes. Fails with
/// std::invalid_argument on a character that CP737 cannot hold: only for program texts.
std::string to_cp737(std::string_view utf8);
std::string cp737_to_utf8(std::string_view cp737);

/// The capital of a CP737 byte: the Latin letters and the Greek ones (both sigmas give
/// Σ; an accented letter keeps its accent). Any other byte is its own capital.
char cp737_capital(char c);
/// Whether two CP737 texts are the same but for the case of their letters, as DOS
/// compares names and command words.
bool same_ignoring_case(std::string_view a, std::string_view b);
