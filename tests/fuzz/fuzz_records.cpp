// The record reader on arbitrary file contents. Every field it gives must come back
// the same after write_record and a second read, and the reader must either give a
// field or fail with "Input past end of file": anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/record_testing.h"

namespace {

constexpr int kInput = 1;
constexpr int kCopy = 2;
constexpr int kReread = 255;  // the top channel number is as good as the first

// Reads fields until the data ends, with one of the two overloads of read_field.
std::vector<std::string> read_all_fields(std::size_t input_size, bool reuse_storage) {
  std::vector<std::string> fields;
  std::string reused;
  open_file("input.dat", reuse_storage ? kReread : kInput, FileMode::reading);
  const int channel = reuse_storage ? kReread : kInput;
  try {
    while (!at_end(channel)) {
      if (reuse_storage) {
        read_field(channel, reused);
        fields.push_back(reused);
      } else {
        fields.push_back(read_field(channel));
      }
      // Each field takes at least one byte (a comma, a quote, a line end): more fields
      // than bytes means a read that did not move on.
      if (fields.size() > input_size) property_broken("read_field gave a field without consuming a byte");
    }
  } catch (const BasicError& e) {
    if (e.message() != msg::kInputPastEnd) property_broken("read_field failed with another message", e.message());
  }
  close_file(channel);
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  put_file("input.dat", std::string_view(reinterpret_cast<const char*>(data), size));

  const std::vector<std::string> fields = read_all_fields(size, false);
  if (read_all_fields(size, true) != fields) property_broken("the two read_field overloads disagree");
  if (fields.empty()) return 0;

  open_file("copy.dat", kCopy, FileMode::writing);
  write_record(kCopy, fields);
  close_file(kCopy);

  open_file("copy.dat", kCopy, FileMode::reading);
  for (const std::string& field : fields) {
    std::string again;
    try {
      again = read_field(kCopy);
    } catch (const BasicError& e) {
      property_broken("a written record does not read back: fields missing", field);
    }
    if (again != field) property_broken("a field reads back changed", field + "  ->  " + again);
  }
  if (!at_end(kCopy)) property_broken("bytes are left after reading a written record back");
  close_file(kCopy);
  return 0;
}
