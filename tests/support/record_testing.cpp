/*
 * Closes all record channels in one call and writes records held as strings, each by handing on to
 * the record layer's own overload of the same name.
 */
#include "tests/support/record_testing.h"

#include <string_view>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"

void close_file() {
  // Every channel is closed even when one fails; the first failure is reported.
  std::string first_failure;
  for (int number = record_io::kFirstChannel; number <= record_io::kLastChannel; ++number) {
    try {
      close_file(number);
    } catch (const BasicError& error) {
      if (first_failure.empty()) first_failure = error.message();
    }
  }
  if (!first_failure.empty()) fail(first_failure);
}

void write_record(int channel, std::span<const std::string> fields) {
  // The views point into the caller's strings, so only the list of views is built here.
  const std::vector<std::string_view> texts(fields.begin(), fields.end());
  write_record(channel, std::span<const std::string_view>(texts));
}
