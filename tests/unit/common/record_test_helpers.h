#pragma once
// Reading whole record files field by field, for the record-file tests.

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/records.h"
#include "tests/unit/test_support.h"

/// What reading a file field by field until at_end gives: the fields, and the message
/// that stopped the reading early ("" when at_end became true).
struct FieldsRead {
  std::vector<std::string> fields;
  std::string stopped_by;
  bool operator==(const FieldsRead&) const = default;
};

inline FieldsRead read_all_fields(const std::string& file, int channel = 1) {
  FieldsRead read;
  open_file(file, channel, FileMode::reading);
  try {
    std::string field;
    while (!at_end(channel)) {
      read_field(channel, field);
      read.fields.push_back(field);
    }
  } catch (const BasicError& error) {
    read.stopped_by = error.message();
  }
  close_file(channel);
  return read;
}

inline FieldsRead read_bytes_as_fields(std::string_view bytes) {
  write_bytes("input.dat", bytes);
  return read_all_fields("input.dat");
}

/// The bytes with control bytes shown as \xNN, for failure messages.
inline std::string printable(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

inline std::string printable(const std::vector<std::string>& fields) {
  std::string shown = "[";
  for (const auto& field : fields) shown += "<" + printable(field) + ">";
  return shown + "]";
}
