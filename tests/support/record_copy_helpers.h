#pragma once
// Inputs and outcomes shared by the tests that hold the record layer's in-place ways
// (the bulk copy, the views of the next fields) to the field-by-field ones.

#include <ostream>
#include <string>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_format.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/test_support.h"

namespace record_copy_test {

using namespace std::string_literals;

// Inputs that each take a path of read_field of their own: plain fields, and every
// form that is not one.
inline const std::vector<std::string>& awkward_inputs() {
  static const std::vector<std::string> inputs = {
      "\"A\",\"BC\",\"\"\r\n",
      "\"a,b\",\"c\r\nd\"\r\n",           // commas and line ends inside quotes
      "ab,cd\r\nef",                      // unquoted
      "  ab  ,\t\tcd\t,",                 // blanks and tabs around unquoted values
      " \"a\" , \"b\"  \r\n\"c\"",        // blanks around quoted ones
      "\"a\"b\"\r\n",                     // a quote inside quotes ends the value
      "ab\"cd,\t\"x y\"z,",               // quotes inside unquoted values
      "\"a\"\n\"b\"\nab\ncd,ab\n\rcd,e",  // lone LF, and LF CR
      "\"a\0b\",a\0b\0,\0\"ab\"x"s,       // NUL bytes
      "\"a\"\r\"b\"\r\r\nx\rY",           // CR without LF
      "\"a\",\"b\"\x1A\"c\",\"d\"",       // the end mark
      "\"ab\x1A"
      "cd\"\r\n",
      "ab\x1A"
      "cd,",
      "\"\",\"\",,\r\n,\r\n\r\n",           // empty fields and lines
      "\"a\"x,y\"\"x\"",                    // a byte after the closing quote
      "\"\x8F\xE0\x9E\xAB\",\x80\x81\r\n",  // Greek in code page 737
      "\"abc",                              // incomplete last fields
      "\"abc\"",
      "\"abc\r\n",
      "\"a\",",
      "\"a\"\r",
      "x",
      "\"a\"\r\n   ",  // blanks alone at the end: past the end
      " ",
      "",
  };
  return inputs;
}

// Plain fields of many lengths, exactly `bytes` bytes (at least 5) in all; the last one
// is the only one whose text begins with "g".
inline std::string plain_filler(std::size_t bytes) {
  std::string filler;
  std::size_t size = 0;
  // Each field takes its text and three bytes; the last one four and at least one byte.
  while (filler.size() + size + 3 + 5 <= bytes) {
    filler += "\"" + std::string(size, 'f') + "\",";
    size = (size + 7) % 23;
  }
  filler += "\"" + std::string(bytes - filler.size() - 4, 'g') + "\"\r\n";
  return filler;
}

// What one way of copying left: the output as the host holds it before the close (so
// the buffer flushes show) and after it, the failure, and the fields left on the input.
struct Outcome {
  std::string flushed;
  std::string bytes;
  std::string error;
  FieldsRead rest;
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "flushed " << o.flushed.size() << " bytes " << o.bytes.size() << " <"
             << printable(o.bytes.substr(0, 200)) << "> error <" << o.error << "> rest " << printable(o.rest.fields)
             << " " << o.rest.stopped_by;
}

inline FieldsRead rest_of(int channel) {
  FieldsRead rest;
  try {
    std::string field;
    while (!at_end(channel)) {
      read_field(channel, field);
      rest.fields.push_back(field);
    }
  } catch (const BasicError& error) {
    rest.stopped_by = error.message();
  }
  return rest;
}

}  // namespace record_copy_test
