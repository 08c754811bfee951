#pragma once
// UTF-8, the host's text encoding (file names, the terminal, what host programs print):
// the one decoder and the one encoder of the program.

#include <cstddef>
#include <string>
#include <string_view>

struct Utf8Character {
  enum class Status {
    character,   // a whole, valid character
    incomplete,  // the bytes end inside a character: more may follow
    invalid,     // no character starts here
  };
  Status status = Status::invalid;
  char32_t code_point = 0;  // of a valid character
  /// The bytes taken: the character's; for an incomplete one all that were given; for an
  /// invalid one at least 1, the lead byte and the continuation bytes that followed it
  /// (a byte that broke the sequence is not among them: it starts afresh).
  std::size_t length = 0;
};

/// The character at the start of `bytes`, which must not be empty. Strict: an overlong
/// form, a surrogate or a value past U+10FFFF is invalid, so that no byte sequence
/// turns into a character it does not spell.
Utf8Character decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);
