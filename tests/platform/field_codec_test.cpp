/*
 * Checks the conversions between field text and values. read_numeric turns stored text into a
 * double, and format_numeric and format_character write a value into a fixed-width field and
 * report whether it fit. The overflow descriptions build the message text for a value that does
 * not fit. The quick paths, stored_number, stores_as_itself and store_left_aligned, are checked
 * against read_numeric and format_numeric, so the slow pair is the reference every quick result
 * must equal.
 */
#include "platform/field_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace platform {
namespace {

// Per these cases, leading blanks and tabs are skipped, a sign, digits, a fraction and an exponent
// are taken, and reading stops at the first other byte; " 1 2" stops at the inner blank and gives
// 1, and "12abc" gives 12, while empty, blank or non-numeric text gives 0.
TEST(ReadNumeric, FollowsTheLayersOwnDigitByDigitReading) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"", 0.0},         {"        ", 0.0}, {"     12", 12.0},
      {"\t -3", -3.0},   {"+7.5", 7.5},     {"  2.576", 2.576},
      {"3.290", 3.29},   {"5.0000", 5.0},   {"4.9999", 4.9999},
      {"1e3", 1000.0},   {"2.5E-1", 0.25},  {"12abc", 12.0},
      {" 1 2", 1.0},     {"abc", 0.0},      {"1234567890123", 1234567890123.0},
      {"   -0.00", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_numeric(c.text), c.expected);
  }
}

// "1.960" reads one step above the double nearest 1.96, and "-1.960" one step below -1.96, so
// results are compared with nextafter rather than the literal; a leading blank does not change
// this.
TEST(ReadNumeric, ReadsNineteenSixtyOneUnitAboveTheNearestDouble) {
  EXPECT_EQ(read_numeric("1.960"), std::nextafter(1.96, 2.0));
  EXPECT_EQ(read_numeric("-1.960"), std::nextafter(-1.96, -2.0));
  EXPECT_GT(read_numeric(" 1.960"), 1.96);
}

// signbit is needed here because EXPECT_EQ treats -0.0 and 0.0 as equal and would pass either way.
TEST(ReadNumeric, NegativeZeroReadsAsPlainZero) {
  EXPECT_FALSE(std::signbit(read_numeric("-0.000")));
}

// An exponent far beyond the int range and a 400-digit text give infinity or zero rather than an
// error.
TEST(ReadNumeric, HugeExponentsAndLongTextsDoNotFail) {
  EXPECT_TRUE(std::isinf(read_numeric("9e999999999")));
  EXPECT_EQ(read_numeric("1e-999999999"), 0.0);
  EXPECT_EQ(read_numeric(std::string(400, '9')),
            std::numeric_limits<double>::infinity());
}

// The text always has exactly width bytes, right-aligned; on overflow, NaN or infinity it is all
// blanks and the result is false. For example, -99.5 with no decimals rounds to -100, which is
// four bytes, so N4 fits and N3 gives three blanks.
TEST(FormatNumeric, RoundsAlignsAndDetectsOverflow) {
  struct Case {
    double value;
    int width;
    int decimals;
    const char* text;
    bool fits;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {99999, 5, 0, "99999", true},
      {100000, 5, 0, "     ", false},
      {1.005, 5, 2, " 1.00", true},
      {2.675, 5, 2, " 2.68", true},
      {1.5, 5, 2, " 1.50", true},
      {0, 9, 3, "    0.000", true},
      {-0.25, 9, 3, "   -0.250", true},
      {-0.001, 5, 2, " 0.00", true},  // no minus sign before a rounded zero
      {-99.5, 4, 0, "-100", true},
      {-99.5, 3, 0, "   ", false},
      {123456, 5, 0, "     ", false},
      {7, 1, 0, "7", true},
      {1e300, 20, 0, "                    ", false},
      {nan, 5, 0, "     ", false},
      {inf, 5, 0, "     ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " N" + std::to_string(c.width) +
                 "." + std::to_string(c.decimals));
    std::string text;
    // Both the flag and the text are checked, since an overflow still writes its blank text.
    EXPECT_EQ(format_numeric(c.value, c.width, c.decimals, &text), c.fits);
    EXPECT_EQ(text, c.text);
  }
}

// A stored value need not compare equal to the value given: 1.96 stored as "   1.960" reads back
// one step above 1.96.
TEST(FormatNumeric, StoredTextReadsBackAsTheRoundedValue) {
  std::string text;
  ASSERT_TRUE(format_numeric(1.96, 8, 3, &text));
  EXPECT_EQ(text, "   1.960");
  EXPECT_EQ(read_numeric(text), std::nextafter(1.96, 2.0));
}

// Text is padded with blanks or cut to width, and the result is false only when the cut drops
// something other than trailing blanks; "ab  cd" at width 4 keeps "ab  " but loses "cd", so it is
// false.
TEST(FormatCharacter, PadsCutsAndFlagsOnlyRealOverflow) {
  struct Case {
    const char* value;
    int width;
    const char* text;
    bool fits;
  };
  const Case cases[] = {
      {"abc", 5, "abc  ", true},
      {"", 3, "   ", true},
      {"abcdefghij   ", 10, "abcdefghij", true},    // longer by blanks only
      {"abcdefghijk   ", 10, "abcdefghij", false},  // 11 letters
      {"ab  cd", 4, "ab  ", false},                 // inner blanks count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string text;
    EXPECT_EQ(format_character(c.value, c.width, &text), c.fits);
    EXPECT_EQ(text, c.text);
  }
}

// Semicolons separate the lines of each message. -1234.5678 rounds to -1234.57, which is eight
// bytes and more than the six of N6.2; the character length 11 counts the letters with the
// trailing blanks trimmed.
TEST(OverflowDescriptions, MatchTheLayersTextsByteForByte) {
  EXPECT_EQ(numeric_overflow_description(123456, 5, 0),
            "KARTEL:FieldPut() or REPLACE...;numeric field overflow in assign;"
            "123456.00 = 123456 > N5.0 field;RTE 205 (illegal field value)");
  EXPECT_EQ(numeric_overflow_description(-1234.5678, 6, 2),
            "KARTEL:FieldPut() or REPLACE...;numeric field overflow in assign;"
            "-1234.5678 = -1234.57 > N6.2 field;RTE 205 (illegal field value)");
  EXPECT_EQ(
      character_overflow_description("abcdefghijk   ", 10),
      "KARTEL:FieldPut() or REPLACE...;Character field overflow, loosing data;"
      "'abcdefghijk...' trimmed lenght=11 > C10.0 field;RTE 205 (illegal field "
      "value)");
  // Only the first 20 characters of a long text are shown; the length is whole.
  EXPECT_EQ(
      character_overflow_description("ABCDEFGHIJKLMNOPQRSTUVWXYZ ", 5),
      "KARTEL:FieldPut() or REPLACE...;Character field overflow, loosing data;"
      "'ABCDEFGHIJKLMNOPQRST...' trimmed lenght=26 > C5.0 field;"
      "RTE 205 (illegal field value)");
}

// The quick read of a stored numeric text gives what the layer's own reading
// gives, bit for bit, for the common texts and for those it hands over.
TEST(StoredNumber, ReadsAsReadNumericReads) {
  // The edges are 15 digits against 16, a sign alone, an inner blank, leading zeros, a trailing
  // blank, a fraction and an exponent.
  constexpr const char* kTexts[] = {"",
                                    "     ",
                                    "    0",
                                    "   -0",
                                    "   42",
                                    "  -42",
                                    "123456789012345",
                                    "-123456789012345",
                                    "1234567890123456",
                                    "  1.5",
                                    " -2.25",
                                    "  1e3",
                                    "  12a",
                                    "  - 1",
                                    "0007",
                                    "-",
                                    "    7 "};
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const double quick = stored_number(text);
    const double slow = read_numeric(text);
    // Adding 0.0 turns a -0.0 from the slow read into +0.0, so the quick read must never give a
    // negative zero.
    EXPECT_EQ(std::signbit(quick), std::signbit(slow + 0.0));
    EXPECT_EQ(quick, slow);
  }
}

// The true cases are a plain whole number, possibly negative, without leading zeros and with at
// most 15 digits, in a field with no decimals; "-0", "007", blanks, a trailing dot and a field
// with decimals are all false.
TEST(StoresAsItself, OnlyPlainWholeNumbersWithoutDecimals) {
  struct Case {
    const char* text;
    int decimals;
    bool as_itself;
  };
  constexpr Case kCases[] = {
      {"   42", 0, true},           {"  -42", 0, true},
      {"    0", 0, true},           {"   -0", 0, false},
      {"  007", 0, false},          {"     ", 0, false},
      {"   4.", 0, false},          {"  4.2", 1, false},
      {"123456789012345", 0, true}, {"1234567890123456", 0, false},
      {"  - 1", 0, false},          {"    -", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The width is 16 so that the 16-digit text fits its field; what rejects it is its digit
    // count, not the width.
    const FieldSpec field{"n", 'N', 16, c.decimals};
    EXPECT_EQ(stores_as_itself(c.text, field), c.as_itself);
  }
}

// A left-aligned whole number is moved into place exactly where reading it
// and storing the number again would write that text; the text it writes
// stores as itself, and a text that stores as itself stays as it is.
TEST(StoreLeftAligned, WritesWhatReadingAndStoringAgainWrites) {
  struct Case {
    const char* text;
    bool moved;
  };
  // The moved cases include text that is already right-aligned ("   -42") or full ("123456");
  // rejected text such as "+5" or "0042" leaves the buffer untouched.
  constexpr Case kCases[] = {
      {"7     ", true},           {"-12   ", true},
      {"0     ", true},           {" 8    ", true},
      {"   -42", true},           {"123456", true},
      {"123456789012345 ", true}, {"-0    ", false},
      {"0042  ", false},          {"+5    ", false},
      {"1 2   ", false},          {"4.    ", false},
      {"-     ", false},          {"      ", false},
      {"1e3   ", false},          {"1234567890123456 ", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string_view text = c.text;
    const int width = static_cast<int>(text.size());
    // The buffer is filled with '#' so that any byte written on a false return would show.
    std::string moved(text.size(), '#');
    ASSERT_EQ(store_left_aligned(text, moved.data()), c.moved);
    if (!c.moved) {
      EXPECT_EQ(moved, std::string(text.size(), '#'));  // nothing stored
      continue;
    }
    std::string stored;
    // The reference is to read the text and format it again at the same width with no decimals.
    ASSERT_TRUE(format_numeric(read_numeric(text), width, 0, &stored));
    EXPECT_EQ(moved, stored);
    const FieldSpec field{"n", 'N', width, 0};
    EXPECT_TRUE(stores_as_itself(moved, field));
    // Only input that already stores as itself, such as "   -42", comes back unchanged; "7     "
    // becomes "     7".
    if (stores_as_itself(text, field)) {
      EXPECT_EQ(moved, text);
    }
  }
}

}  // namespace
}  // namespace platform
