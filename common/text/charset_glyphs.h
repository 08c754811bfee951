#pragma once
// The glyphs of the code page in the terminal's charset, which the locale names.

#include <array>
#include <string>

/// The charset of the environment's locale (LC_ALL, LC_CTYPE, LANG, the first that is
/// set): what the terminal is taken to show. A locale that is not installed still
/// names its charset ("el_GR.UTF-8"); none at all is ASCII.
std::string locale_charset();
bool is_utf8_charset(std::string charset);

/// The bytes that show each CP737 byte: UTF-8 (the PC glyphs for 00h-1Fh and 7Fh).
std::array<std::string, 256> utf8_glyphs();

/// What shows each CP737 byte in `charset` (an iconv name such as "ISO-8859-7"): the
/// UTF-8 glyphs for UTF-8; otherwise one character for each byte, transliterated where
/// the charset has no such glyph (Θ as "T"), "?" where it has nothing near; never a
/// control byte, C1 (80h-9Fh) included: a glyph that the charset puts at such a byte
/// (KOI8-R's frame lines and "°") is "?" too.
std::array<std::string, 256> charset_glyphs(const std::string& charset);
