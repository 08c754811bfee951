// Views of the next fields, in place in the read buffer or read field by field: held to
// what read_field and write_record give, wherever the buffers' edges fall.

#include "common/records/record_view.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/support/record_copy_helpers.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;

namespace {

using namespace record_copy_test;

constexpr std::size_t kEdge = record_io::kBufferSize;
constexpr int kIn = 1;
constexpr int kOut = 2;
constexpr std::size_t kFields = 5;
constexpr std::size_t kLines[] = {2, 3};

class RecordView : public InScratchFolder {
 protected:
  void TearDown() override { close_all_channels_quietly(); }
};

// What one way of reading the next kFields fields of kIn gave: the texts (when it did
// not fail), the failure, and the fields after them.
struct FieldsGiven {
  std::vector<std::string> texts;
  std::string error;
  FieldsRead rest;
  bool operator==(const FieldsGiven&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FieldsGiven& given) {
  return out << printable(given.texts) << " error <" << given.error << "> rest " << printable(given.rest.fields) << " "
             << given.rest.stopped_by;
}

FieldsGiven read_one_by_one() {
  FieldsGiven given;
  std::string text;
  given.error = error_of([&] {
    for (std::size_t i = 0; i < kFields; ++i) {
      read_field(kIn, text);
      given.texts.push_back(text);
    }
  });
  if (!given.error.empty()) given.texts.clear();
  given.rest = rest_of(kIn);
  return given;
}

// The view of kIn's next fields; `view` tells afterwards how they were found.
FieldsGiven read_as_view(FieldsView& view) {
  FieldsGiven given;
  given.error = error_of([&] { read_fields(kIn, view); });
  if (given.error.empty()) given.texts.assign(view.texts().begin(), view.texts().end());
  given.rest = rest_of(kIn);
  return given;
}

// Read as a view or one by one, the texts, the failure and the fields after them are the
// same; in place, the view's bytes are the file's own.
TEST_F(RecordView, ViewsGiveWhatReadFieldGives) {
  struct Case {
    std::string bytes;
    std::optional<bool> in_place;  // none: the awkward inputs, some of which begin plainly
  };
  std::vector<Case> cases = {
      {"\"a\",\"\",\"b c\"\r\n\"\x8F\xE0\",\"e\"\r\n\"next\"", true},
      {"\"a\",\"b\",\"c\",\"d\",\"e\"", false},  // the last field ends the data, not a line
      {"\"a\",\"b\",\"c\",\"d\",\"e\",", true},
      {"\"a\",\"b\",\"c\",\"d\"\r\n", false},  // too few: fails as read_field does
      {"\"a\",\"b\",\"c\",\"d\",\"e\"\r", false},
      {"\"a\",\"b\",\"c\",\"d\",\"e\"\n", false},
      {"\"a\",\"b\",\"c\" ,\"d\",\"e\"\r\n", false},
      {"\"a\",\"b\",c,\"d\",\"e\"\r\n", false},
      {"\"a\",\"b\",\"c\0\",\"d\",\"e\"\r\n"s, false},
      {"\"a\",\"b\",\"c\"\"\",\"d\",\"e\"\r\n", false},
  };
  for (const std::string& awkward : awkward_inputs()) {
    cases.push_back({"\"a\",\"b\"\r\n" + awkward + "\"c\",\"d\",\"e\"\r\n", std::nullopt});
    cases.push_back({awkward, std::nullopt});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    write_bytes("input.dat", c.bytes);
    open_file("input.dat", kIn, FileMode::reading);
    at_end(kIn);  // fills the buffer
    FieldsView view(kFields);
    const FieldsGiven viewed = read_as_view(view);
    close_all_channels_quietly();
    if (c.in_place) {
      EXPECT_EQ(view.in_place(), *c.in_place);
    }
    if (view.in_place()) {
      EXPECT_EQ(view.bytes(), std::string_view(c.bytes).substr(0, view.bytes().size()));
    } else {
      EXPECT_EQ(view.bytes(), "");
      EXPECT_EQ(view.line_ends(), 0u);
    }
    open_file("input.dat", kIn, FileMode::reading);
    const FieldsGiven expected = read_one_by_one();
    close_all_channels_quietly();
    EXPECT_EQ(viewed, expected);
  }
}

// A run of fields that the buffer's edge cuts is read one by one; the texts are the same.
TEST_F(RecordView, AcrossTheBufferEdgeTheFieldsAreReadOneByOne) {
  const std::string record = "\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n";
  for (std::size_t shift = 0; shift <= record.size() + 1; ++shift) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    write_bytes("input.dat", plain_filler(kEdge - shift) + record);
    open_file("input.dat", kIn, FileMode::reading);
    std::string text;
    do read_field(kIn, text);
    while (!text.starts_with('g'));
    at_end(kIn);  // refills when the record begins the next buffer
    FieldsView view(kFields);
    read_fields(kIn, view);
    // The record lies whole in the first buffer, or begins the second one.
    EXPECT_EQ(view.in_place(), shift == 0 || shift >= record.size());
    EXPECT_EQ(std::vector<std::string>(view.texts().begin(), view.texts().end()),
              (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(view.bytes(), view.in_place() ? record : "");
    EXPECT_TRUE(at_end(kIn));
    close_all_channels_quietly();
  }
}

TEST_F(RecordView, AChannelThatCannotBeReadFailsAsReadFieldDoes) {
  write_bytes("input.dat", "\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n");
  FieldsView view(kFields);
  for (int channel : {kIn, 0, 256}) {
    EXPECT_EQ(error_of([&] { read_fields(channel, view); }), msg::kBadFileNameOrNumber) << channel;
  }
  open_file("input.dat", kIn, FileMode::appending);
  EXPECT_EQ(error_of([&] { read_fields(kIn, view); }), msg::kInputPastEnd);
}

// A view read twice holds the second run of fields, whichever way each was found.
TEST_F(RecordView, EachReadReplacesTheTexts) {
  write_bytes("input.dat", "a,b,c,d,e\r\n\"f\",\"g\",\"h\",\"i\",\"j\"\r\nk,l,m,n,o\r\n");
  open_file("input.dat", kIn, FileMode::reading);
  FieldsView view(kFields);
  for (const char* first : {"a", "f", "k"}) {
    read_fields(kIn, view);
    EXPECT_EQ(view[0], first);
    EXPECT_EQ(view.in_place(), std::string_view(first) == "f");
  }
  EXPECT_TRUE(at_end(kIn));
}

// Whether the fields go out as plain ones: in place always; read one by one, when no
// text holds a quote or NUL. The writer's own bytes are the judge.
TEST_F(RecordView, WrittenPlainTellsWhatTheWriterWrites) {
  const std::string inputs[] = {"\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n", "a,b,c,d,e\r\n", " \"a\" ,b,c,d,e\r\n",
                                "a\"b,c,d,e,f\r\n", "\"a\0b\",c,d,e,f\r\n"s, "\"\",,\"\",,\r\n"};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(printable(input));
    write_bytes("input.dat", input);
    open_file("input.dat", kIn, FileMode::reading);
    FieldsView view(kFields);
    at_end(kIn);  // the buffer is in
    read_fields(kIn, view);
    open_file("output.dat", kOut, FileMode::writing);
    write_fields(kOut, view, std::array<std::size_t, 1>{kFields});
    close_all_channels_quietly();
    const std::string written = read_bytes("output.dat");
    write_bytes("input.dat", written);
    open_file("input.dat", kIn, FileMode::reading);
    FieldsView again(kFields);
    at_end(kIn);
    read_fields(kIn, again);
    EXPECT_EQ(view.written_plain(), again.in_place()) << printable(written);
    close_all_channels_quietly();
  }
}

// The view written as records of kLines fields, against write_record per record, to
// outputs that are empty, nearly full at every place, or refuse the write; from views
// in place and from views read one by one (whose texts may need to be written bare).
TEST_F(RecordView, ViewsWriteAsWriteRecordWrites) {
  struct Input {
    std::string bytes;
    bool in_place;
  };
  const Input inputs[] = {
      {"\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n", true},  // already in the records' lines
      {"\"a\",\"b\",\"c\",\"d\",\"e\"\r\n", true},     // in other lines
      {"\"a\"\r\n\"b\"\r\n\"c\"\r\n\"d\"\r\n\"e\"\r\n", true},
      {"\"\",\"\"\r\n\"\",\"\",\"\"\r\n", true},
      {"a,b\r\nc,d,e\r\n", false},                   // bare
      {"x\"y,\"b\"\r\n\"c\", \"d\" ,e\r\n", false},  // a quote inside, blanks around
  };
  const auto write_both = [](const std::string& output, const std::string& before, bool as_view) {
    Outcome outcome;
    std::optional<FullDisk> full;
    if (output == kFullDiskFile) full.emplace(0);
    open_file(output, kOut, FileMode::writing);
    FieldsView view(kFields);
    read_fields(kIn, view);
    outcome.error = error_of([&] {
      write_record(kOut, {before});
      if (as_view) {
        write_fields(kOut, view, kLines);
      } else {
        write_record(kOut, {view[0], view[1]});
        write_record(kOut, {view[2], view[3], view[4]});
      }
    });
    outcome.flushed = read_bytes(output);
    close_all_channels_quietly();
    outcome.bytes = read_bytes(output);
    return outcome;
  };
  for (const Input& input : inputs) {
    for (std::size_t fill = kEdge - 40; fill <= kEdge - 2; ++fill) {
      for (const std::string output : {"output.dat", kFullDiskFile}) {
        SCOPED_TRACE(printable(input.bytes) + " fill " + std::to_string(fill) + " " + output);
        // `before` is one record that leaves the write buffer `fill` bytes full.
        const std::string before(fill - 4, 'w');
        Outcome results[2];
        for (bool as_view : {false, true}) {
          write_bytes("input.dat", input.bytes);
          open_file("input.dat", kIn, FileMode::reading);
          at_end(kIn);
          results[as_view] = write_both(output, before, as_view);
        }
        EXPECT_EQ(results[true], results[false]);
      }
    }
    write_bytes("input.dat", input.bytes);
    open_file("input.dat", kIn, FileMode::reading);
    at_end(kIn);
    FieldsView view(kFields);
    read_fields(kIn, view);
    EXPECT_EQ(view.in_place(), input.in_place) << printable(input.bytes);
    close_all_channels_quietly();
  }
  // A channel that is not for writing fails as write_record does.
  write_bytes("input.dat", inputs[0].bytes);
  open_file("input.dat", kIn, FileMode::reading);
  at_end(kIn);
  FieldsView view(kFields);
  read_fields(kIn, view);
  ASSERT_TRUE(view.in_place());
  EXPECT_EQ(error_of([&] { write_fields(kOut, view, kLines); }), msg::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { write_fields(kIn, view, kLines); }), msg::kBadFileMode);
}

}  // namespace
