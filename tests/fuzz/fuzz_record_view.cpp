// The record layer's in-place ways on arbitrary file contents, each against the
// field-by-field way it stands for: views of the next fields (read_fields) against as
// many read_field calls, their writer (write_fields) against write_record per line, the
// bulk copy (copy_fields_as_records) against its loop, the reading in pieces on helper
// threads (read_records_in_pieces, in pieces of a few dozen bytes) against the reader
// alone, and the two builds of the scan of plain fields against each other. Any
// difference in a text, a failure, a byte written or a field left is a finding.
//
// The first input byte gives the number of fields per view, the second where the data
// starts: at the start of the file, or behind plain fields that fill the first read
// buffer up to a few bytes before its end, so that views and copies meet its edge.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_bulk.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/records/record_plain_fields.h"
#include "common/records/record_reading_in_pieces.h"
#include "common/records/record_view.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/record_testing.h"

namespace {

constexpr int kInput = 1;
constexpr int kOutput = 2;
constexpr int kOther = 3;

// Plain fields of `bytes` bytes in all (at least 5); sets `fields` to their number.
std::string plain_filler(std::size_t bytes, std::size_t& fields) {
  std::string filler;
  fields = 0;
  while (filler.size() + 8 + 5 <= bytes) {
    filler += "\"fffff\",";
    ++fields;
  }
  filler += "\"" + std::string(bytes - filler.size() - 4, 'g') + "\"\r\n";
  ++fields;
  return filler;
}

// What one way of reading gave: the texts of each group of fields, the failure that
// ended it, and the fields left after it.
struct Reading {
  std::vector<std::vector<std::string>> groups;
  std::string error;
  std::vector<std::string> rest;
  std::string rest_error;
  bool operator==(const Reading&) const = default;
};

std::string text_of(const std::vector<std::vector<std::string>>& groups) {
  std::string shown;
  for (const auto& group : groups) {
    shown += "[";
    for (const std::string& field : group) shown += "<" + printable(field) + ">";
    shown += "]";
  }
  return shown;
}

void skip_filler(std::size_t filler_fields) {
  std::string field;
  for (std::size_t i = 0; i < filler_fields; ++i) read_field(kInput, field);
}

void read_rest(Reading& reading) {
  try {
    std::string field;
    while (!at_end(kInput)) {
      read_field(kInput, field);
      reading.rest.push_back(field);
    }
  } catch (const BasicError& e) {
    reading.rest_error = e.message();
  }
}

// `groups` groups of `count` fields (or until the data ends), by views or one by one;
// with views, also written as lines of `line_sizes` to output.dat.
Reading read_groups(std::size_t filler_fields, std::size_t count, std::size_t groups, bool as_views,
                    std::span<const std::size_t> line_sizes) {
  Reading reading;
  open_file("input.dat", kInput, FileMode::reading);
  open_file(as_views ? "views.dat" : "records.dat", kOutput, FileMode::writing);
  skip_filler(filler_fields);
  FieldsView view(count);
  std::vector<std::string> texts(count);
  try {
    for (std::size_t g = 0; g < groups && !at_end(kInput); ++g) {
      if (as_views) {
        read_fields(kInput, view);
        if (view.in_place() && view.bytes().empty()) property_broken("a view in place without bytes");
        write_fields(kOutput, view, line_sizes);
        reading.groups.emplace_back(view.texts().begin(), view.texts().end());
      } else {
        for (std::string& text : texts) read_field(kInput, text);
        std::size_t first = 0;
        for (std::size_t size : line_sizes) {
          write_record(kOutput, std::span<const std::string>(texts).subspan(first, size));
          first += size;
        }
        reading.groups.push_back(texts);
      }
    }
  } catch (const BasicError& e) {
    reading.error = e.message();
  }
  read_rest(reading);
  close_file();
  return reading;
}

// The bulk copy or its loop from the data on, into `output`; what it left behind.
Reading copy_all(std::size_t filler_fields, bool bulk, const std::string& output) {
  Reading reading;
  open_file("input.dat", kInput, FileMode::reading);
  open_file(output, kOutput, FileMode::writing);
  skip_filler(filler_fields);
  try {
    if (bulk) {
      copy_fields_as_records(kInput, kOutput);
    } else {
      std::string text;
      while (!at_end(kInput)) {
        read_field(kInput, text);
        write_record(kOutput, {text});
      }
    }
  } catch (const BasicError& e) {
    reading.error = e.message();
  }
  read_rest(reading);
  close_file();
  return reading;
}

std::string file_bytes(const std::string& path);

// The job of the reading in pieces: a record whose first text is shorter than three
// bytes gives that text as a record to the output, any other its last text to the other
// one; what the reader does with a record read field by field.
class FirstOrLast : public RecordsInPieces {
 public:
  explicit FirstOrLast(std::size_t count) : count_(count) {}
  MadeRecord make(const FieldsView& record, char* out) const override {
    const bool first = record[0].size() < 3;
    const std::string_view text = first ? record[0] : record[count_ - 1];
    out[0] = '"';
    std::copy(text.begin(), text.end(), out + 1);
    std::copy_n("\"\r\n", 3, out + 1 + text.size());
    return {first ? 0u : 1u, static_cast<std::uint32_t>(text.size() + 4)};
  }
  void piece_written(std::span<const MadeRecord>) override {}

  void read_on() const {
    std::vector<std::string> texts(count_);
    while (!at_end(kInput)) {
      for (std::string& text : texts) read_field(kInput, text);
      const bool first = texts[0].size() < 3;
      write_record(first ? kOutput : kOther, {first ? texts[0] : texts[count_ - 1]});
    }
  }

 private:
  const std::size_t count_;
};

// The records of the data, from the start of the file, in pieces first or not; the
// failure, and the two outputs as the host holds them.
std::string read_in_pieces(std::size_t count, std::size_t piece_size, bool in_pieces) {
  open_file("input.dat", kInput, FileMode::reading);
  open_file("first.dat", kOutput, FileMode::writing);
  open_file("last.dat", kOther, FileMode::writing);
  FirstOrLast job(count);
  std::string error;
  try {
    const int outputs[] = {kOutput, kOther};
    if (in_pieces) read_records_in_pieces(kInput, outputs, count, job, {.piece_size = piece_size});
    job.read_on();
  } catch (const BasicError& e) {
    error = e.message();
  }
  close_file();
  return error + "|" + file_bytes("first.dat") + "|" + file_bytes("last.dat");
}

std::string file_bytes(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    std::fclose(file);
  }
  return bytes;
}

// Both builds of the scan on the data at the start of a buffer and at its end.
void compare_scans(std::string_view data) {
  std::string buffer(record_io::kBufferSize, 'z');
  const std::size_t size = std::min(data.size(), buffer.size());
  for (std::size_t place : {std::size_t{0}, buffer.size() - size}) {
    buffer.replace(place, size, data.substr(0, size));
    std::vector<std::uint32_t> sse2(64 + record_io::kEndsSlack), avx2(64 + record_io::kEndsSlack);
    const record_io::PlainRun a =
        record_io::plain_scan::find_with_sse2(buffer.data(), place, place + size, 64, sse2.data());
    const record_io::PlainRun b =
        record_io::plain_scan::find_with_avx2(buffer.data(), place, place + size, 64, avx2.data());
    sse2.resize(a.count);
    avx2.resize(b.count);
    if (a.count != b.count || a.line_ends != b.line_ends || sse2 != avx2) {
      property_broken("the two builds of the scan disagree", printable(data));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t input_size) {
  if (input_size < 2) return 0;
  const std::size_t count = input[0] % FieldsView::kMaxFields + 1;
  const bool at_the_edge = (input[1] & 0x80) != 0;
  const std::string_view data(reinterpret_cast<const char*>(input) + 2, input_size - 2);
  compare_scans(data);

  std::size_t filler_fields = 0;
  std::string file;
  if (at_the_edge) file = plain_filler(record_io::kBufferSize - (input[1] & 0x7F) - 8, filler_fields);
  file += data;
  put_file("input.dat", file);

  // The fields of a view as lines of up to seven, as the cuts file has them.
  std::vector<std::size_t> line_sizes;
  for (std::size_t left = count; left > 0; left -= std::min<std::size_t>(left, 7)) {
    line_sizes.push_back(std::min<std::size_t>(left, 7));
  }
  constexpr std::size_t kGroups = 64;
  const Reading by_views = read_groups(filler_fields, count, kGroups, true, line_sizes);
  const Reading one_by_one = read_groups(filler_fields, count, kGroups, false, line_sizes);
  if (!(by_views == one_by_one)) {
    property_broken("views and read_field disagree", text_of(by_views.groups) + " <" + by_views.error + "> vs " +
                                                         text_of(one_by_one.groups) + " <" + one_by_one.error + ">");
  }
  if (file_bytes("views.dat") != file_bytes("records.dat")) {
    property_broken("write_fields and write_record wrote different bytes", printable(data));
  }

  // Pieces of 16 to 143 bytes: four of them or more in any data of a few hundred bytes.
  const std::size_t piece_size = 16 + (input[1] & 0x7F);
  if (read_in_pieces(count, piece_size, true) != read_in_pieces(count, piece_size, false)) {
    property_broken("the reading in pieces and the reader disagree", printable(data));
  }

  const Reading bulk = copy_all(filler_fields, true, "bulk.dat");
  const Reading loop = copy_all(filler_fields, false, "loop.dat");
  if (!(bulk == loop)) property_broken("the bulk copy and its loop disagree", bulk.error + " / " + loop.error);
  if (file_bytes("bulk.dat") != file_bytes("loop.dat")) {
    property_broken("the bulk copy and its loop wrote different bytes", printable(data));
  }
  return 0;
}
