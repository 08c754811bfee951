/*
 * Fixes how numeric_value reads a number from the start of a text and how marks_entry makes a yes
 * or no of it, true when the value is above zero. Tables of texts with their results cover the
 * parse and the marks; the last test compares the two functions with each other over short texts.
 */
#include "cutorder/mark_value.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

// The parse takes what forms a number and drops the rest: "12abc" is 12, and "1E" is 1 because its
// exponent has no digits. D serves as an exponent letter like E, so "2d-1" is 0.2. Blanks, tabs
// and line feeds in front are skipped, a carriage return is not.
TEST(NumericValue, DecimalAndPrefixedNumbers) {
  struct Case {
    std::string text;
    double value;
  };
  // clang-format off
  const Case cases[] = {
      {"", 0},         {"0", 0},           {"2", 2},          {"-1", -1},
      {"+3", 3},       {"0.5", 0.5},       {".5", 0.5},       {"-.25", -0.25},
      {"5.", 5},       {" 3", 3},          {"\t\n 7", 7},     {"12abc", 12},
      {"1.5E2", 150},  {"1.5e+2", 150},    {"25e-1", 2.5},    {"1D2", 100},
      {"2d-1", 0.2},   {"1E", 1},          {"1E+", 1},        {"3e2x", 300},
      {"&H10", 16},    {"&hff", 255},      {"&HzZ", 0},       {"&O17", 15},
      {"&o8", 0},      {"&H", 0},          {"&O", 0},         {"&X1", 0},
      {"&", 0},        {"abc", 0},         {"-", 0},          {".", 0},
      {"+.", 0},       {"- 3", 0},         {"--1", 0},        {"0x10", 0},
      {"inf", 0},      {"nan", 0},         {"\r3", 0},        {"00012", 12},
      {"0.000", 0},    {"-0", 0},          {"1e-400", 0},     {"1 2", 1},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(numeric_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumericValue, BeyondDoubleRangeKeepsItsSign) {
  EXPECT_TRUE(std::isinf(numeric_value("1e400")));
  EXPECT_GT(numeric_value("1e400"), 0);
  EXPECT_LT(numeric_value("-1e400"), 0);
  EXPECT_GT(numeric_value("4.9e-324"), 0);  // the smallest double is still above zero
  // This is 1e-324, less than half the smallest double, so it rounds to zero.
  EXPECT_EQ(numeric_value("0.0001e-320"), 0);
  EXPECT_TRUE(std::isinf(numeric_value(std::string(400, '9'))));
}

TEST(MarksEntry, OnlyValuesAboveZeroMark) {
  struct Case {
    std::string text;
    bool marks;
  };
  // clang-format off
  const Case cases[] = {
      {"1", true},      {"2", true},    {"0.5", true},   {" 3", true},   {"&H1", true},
      {"0", false},     {"", false},    {"-1", false},   {"A1", false},  {"-0.5", false},
      {"0e5", false},   {"&H0", false}, {"1e-400", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(marks_entry(c.text), c.marks) << '"' << c.text << '"';
}

TEST(MarksEntry, EveryTextOfOneOrTwoBytesAsItsNumericValue) {
  // The short texts take a way of their own: it must agree with the parse everywhere.
  for (int first = 0; first < 256; ++first) {
    const std::string one(1, static_cast<char>(first));
    ASSERT_EQ(marks_entry(one), numeric_value(one) > 0.0) << first;
    // With 256 first bytes these seven give 1792 texts of two bytes. The NUL counts as a byte of
    // the text, since a single char is appended and not a C string.
    for (char second : {'0', '1', '5', '.', 'e', ' ', '\0'}) {
      const std::string two = one + second;
      ASSERT_EQ(marks_entry(two), numeric_value(two) > 0.0) << first << ' ' << second;
    }
  }
}

}  // namespace
