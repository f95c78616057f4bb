#include "platform/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/error_checks.h"

namespace platform {
namespace {

using testing_support::ExpectedError;
using testing_support::holds_errors;
using testing_support::holds_no_error;

constexpr int kNone = -999;  // no width or decimals argument

Number field(double v, int width, int decimals) {
  return Number::real(v, decimals, width);
}

TEST(StrTest, FormsNumbersByWidthAndDecimals) {
  struct Case {
    Number x;
    int width;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {Number::real(3.5, 4), kNone, kNone, "    3.5000"},
      {Number::integer(3), kNone, kNone, "         3"},
      {field(123, 5, 0), kNone, kNone, "  123"},
      {field(4.81, 5, 2), kNone, kNone, " 4.81"},
      {field(0.7, 9, 4), kNone, kNone, "   0.7000"},
      {Number::real(12.35, 0), 5, 1, " 12.4"},
      {Number::real(999.95, 0), 5, 1, "*****"},
      {Number::real(-99.95, 0), 5, 1, "*****"},
      {Number::real(1234.5, 0), 6, kNone, "  1235"},
      // No width given: a wider text comes whole; given, it is asterisks.
      {Number::real(12345678901.0, 0), kNone, kNone, "12345678901"},
      {Number::real(12345678901.0, 0), 10, kNone, "**********"},
      {field(123456, 5, 0), kNone, kNone, "123456"},
      // A negative value that rounds to zero has no minus sign.
      {Number::real(-0.004, 2), kNone, kNone, "      0.00"},
      {Number::real(-0.0, 0), kNone, kNone, "         0"},
      {Number::real(-0.4, 0), 3, kNone, "  0"},
      {Number::real(2.675, 2), kNone, kNone, "      2.68"},
      {Number::real(1.005, 2), kNone, kNone, "      1.00"},
      {Number::real(11, 4), kNone, kNone, "   11.0000"},
      {Number::integer(-42), 6, 2, "-42.00"},
      {Number::integer(-42), 5, 2, "*****"},
      // Unusable arguments are ignored: the value's own attributes count.
      {field(4.81, 5, 2), 0, kNone, " 4.81"},
      {field(4.81, 5, 2), -3, 1, " 4.81"},
      {field(4.81, 5, 2), 7, -1, "   4.81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string text = c.width == kNone      ? str(c.x)
                       : c.decimals == kNone ? str(c.x, c.width)
                                             : str(c.x, c.width, c.decimals);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(StrTest, WidthAboveFiveHundredCountsAsFiveHundred) {
  std::string text = str(Number::integer(7), 100000);
  ASSERT_EQ(text.size(), 500u);
  EXPECT_EQ(text, std::string(499, ' ') + "7");
  EXPECT_EQ(str(Number::integer(7), 501, 0), text);
}

TEST(StrTest, NonNumbersGiveTheEmptyString) {
  EXPECT_EQ(str(Value("12")), "");
  EXPECT_EQ(str(Value::logical(true), 5, 1), "");
  EXPECT_EQ(str(Value()), "");
  EXPECT_EQ(str(Value::integer(5), 3, 0), "  5");
}

TEST(StrTest, NumbersThatAreNotFiniteNeverOverflowTheText) {
  Number infinite = power(Number::real(1e300, 0), Number::integer(2));
  EXPECT_EQ(str(infinite), "**********");
  EXPECT_EQ(str(infinite, 4), "****");
}

TEST(RoundTest, HalfAwayFromZeroOnTheScaledDouble) {
  struct Case {
    double x;
    int decimals;
    double expected;
  };
  const Case cases[] = {
      {2.5, 0, 3},
      {-2.5, 0, -3},
      {2.4999, 0, 2},
      {0.125, 2, 0.13},
      {2.675, 2, 2.68},
      {1.005, 2, 1.00},
      {-1.005, 2, -1.00},
      {-0.125, 2, -0.13},
      {12.35, 1, 12.4},
      {0.49999999999999994, 0, 1},  // fraction above 0.4999999999999999
      {0.4999999999999999, 0, 0},   // not above it
      {123.456, 5, 123.456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " at " << c.decimals);
    EXPECT_EQ(round_half_away(c.x, c.decimals), c.expected);
  }
  EXPECT_FALSE(std::signbit(round_half_away(-0.004, 2)));
  EXPECT_FALSE(std::signbit(round_half_away(-0.3, 0)));
}

TEST(ArithmeticTest, KindsAndDecimalsFollowTheOperands) {
  const Number seven = Number::integer(7);
  const Number observed = field(11, 6, 0);
  const Number expected = field(0.5, 9, 4);
  const Number residual = field(1.5, 9, 3);
  struct Case {
    const char* name;
    Number result;
    bool is_int;
    double value;
    int decimals;
  };
  const Case cases[] = {
      {"7 + 1", add(seven, Number::integer(1)), true, 8, 0},
      {"overflowing +", add(Number::integer(2147483647), Number::integer(1)),
       false, 2147483648.0, 0},
      {"overflowing -", sub(Number::integer(-2147483647), Number::integer(2)),
       false, -2147483649.0, 0},
      {"overflowing *", mul(Number::integer(65536), Number::integer(65536)),
       false, 4294967296.0, 0},
      {"observed - expected", sub(observed, expected), false, 10.5, 4},
      {"abs + 1", add(abs(sub(expected, observed)), Number::integer(1)), false,
       11.5, 4},
      {"field * field", mul(expected, residual), false, 0.75, 7},
      {"int * field", mul(seven, residual), false, 10.5, 3},
      {"7 / 2", div(seven, Number::integer(2)), false, 3.5, 2},
      {"residual ^ 2", power(residual, Number::integer(2)), false, 2.25, 2},
      {"0 + residual ^ 2",
       add(Number::integer(0), power(residual, Number::integer(2))), false,
       2.25, 2},
      {"-7", neg(seven), true, -7, 0},
      {"-field", neg(residual), false, -1.5, 3},
      {"-int32 min", neg(Number::integer(-2147483647 - 1)), false, 2147483648.0,
       0},
      {"abs(-7)", abs(Number::integer(-7)), true, 7, 0},
      {"int(-2.7)", int_part(Number::real(-2.7, 1)), true, -2, 0},
      {"int(7)", int_part(seven), true, 7, 0},
      {"int(3e10 + 0.5)", int_part(Number::real(3e10 + 0.5, 1)), false, 3e10,
       0},
      {"sqrt(16)", sqrt(Number::integer(16)), false, 4, 2},
      {"log(1)", log(Number::integer(1)), false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.is_int, c.is_int);
    EXPECT_EQ(c.result.value(), c.value);
    EXPECT_EQ(c.result.width, Number::kNoWidth);
    if (!c.is_int) {
      EXPECT_EQ(c.result.decimals, c.decimals);
    }
  }
  Number with_width = Number::integer(7);
  with_width.width = 4;
  EXPECT_EQ(neg(with_width).width, 4);
  EXPECT_EQ(str(abs(field(-4.81, 5, 2))), "      4.81");
}

TEST(ArithmeticTest, BadArgumentsGiveZeroWithoutAMessage) {
  ErrorLog log_;
  const Number results[] = {
      div(Number::integer(5), Number::integer(0)),
      div(Number::real(5, 2), Number::real(0, 4, 9)),
      log(Number::integer(0)),
      log(Number::real(-1, 2)),
      sqrt(Number::integer(-1)),
  };
  for (const Number& r : results) {
    EXPECT_EQ(r.value(), 0.0);
    EXPECT_EQ(str(r), "      0.00");
  }
  EXPECT_TRUE(holds_no_error(log_));
}

TEST(ArithmeticTest, StringsJoinWhole) {
  Value joined = add(Value("ab "), Value(" c"));
  ASSERT_TRUE(joined.is_string());
  EXPECT_EQ(joined.text(), "ab  c");
}

TEST(ValTest, TakesTheLeadingNumber) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"123", 123},
      {" 42 items", 42},
      {"1.5", 1.5},
      {"abc", 0},
      {"", 0},
      {"12abc", 12},
      {"-3", -3},
      {"  ", 0},
      {"\t+7", 7},
      {"2.5e2x", 250},
      {"3e", 3},
      {"4E-1", 0.4},
      {"- 5", 0},
      {"e5", 0},
      {"7.", 7},
      {"1e999", 0},
      {"99999999999", 99999999999.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(val(c.text).value(), c.expected);
  }
  EXPECT_TRUE(val("123").is_int);
  EXPECT_EQ(str(val("1.5")), "       1.5");
}

TEST(StringTest, TrimsBlanksOnly) {
  struct Case {
    const char* s;
    const char* trimmed;
    const char* left_trimmed;
    const char* all_trimmed;
  };
  const Case cases[] = {
      {"   ", "", "", ""},
      {"", "", "", ""},
      {" a b ", " a b", "a b ", "a b"},
      {"x\t  ", "x\t", "x\t  ", "x\t"},
      {"\t y", "\t y", "\t y", "\t y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(trim(c.s), c.trimmed);
    EXPECT_EQ(ltrim(c.s), c.left_trimmed);
    EXPECT_EQ(alltrim(c.s), c.all_trimmed);
  }
}

// upper() works on the bytes of the console's code page (437) and of
// Latin-1 alike: the ASCII letters, the small letters of code page 437 that
// have a capital there, and most Latin-1 small letters, each to its capital.
// Every other byte, capitals included, stays as it is.
TEST(StringTest, UpperMapsTheSmallLettersOfBothCodePages) {
  EXPECT_EQ(upper("Paris, fr"), "PARIS, FR");
  // k, o diaeresis, l, n in code page 437.
  EXPECT_EQ(upper("\x6B\x94\x6C\x6E"), "\x4B\x99\x4C\x4E");
  // Each byte of `small` goes to the byte at the same place in `capital`.
  struct Letters {
    const char* name;
    std::string small;
    std::string capital;
  };
  const Letters letters[] = {
      {"ASCII", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      // u diaeresis, e acute, a diaeresis, a ring, c cedilla, ae, o diaeresis;
      // and the one pair the other way round: capital N tilde to small.
      {"code page 437", "\x81\x82\x84\x86\x87\x91\x94\xA5",
       "\x9A\x90\x8E\x8F\x80\x92\x99\xA4"},
      // From a grave (0xE0) to thorn (0xFE), each 0x20 above its capital, but
      // for a acute (0xE1), eth (0xF0), the division sign (0xF7), u grave
      // (0xF9) and y diaeresis (0xFF), which stay.
      {"Latin-1",
       "\xE0\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
       "\xF1\xF2\xF3\xF4\xF5\xF6\xF8\xFA\xFB\xFC\xFD\xFE",
       "\xC0\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
       "\xD1\xD2\xD3\xD4\xD5\xD6\xD8\xDA\xDB\xDC\xDD\xDE"},
  };

  unsigned char expected[256];
  for (int c = 0; c < 256; ++c) expected[c] = static_cast<unsigned char>(c);
  for (const Letters& l : letters) {
    ASSERT_EQ(l.small.size(), l.capital.size()) << l.name;
    for (size_t i = 0; i < l.small.size(); ++i) {
      expected[static_cast<unsigned char>(l.small[i])] = static_cast<unsigned char>(l.capital[i]);
    }
  }

  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(static_cast<unsigned char>(upper(one)[0]), expected[c]) << "byte " << c;
  }
  // A text of all 256 bytes maps byte by byte, and a second pass changes nothing.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string once = upper(all);
  ASSERT_EQ(once.size(), 256u);
  EXPECT_EQ(once, std::string(reinterpret_cast<const char*>(expected), 256));
  EXPECT_EQ(upper(once), once);
}

TEST(StringTest, SubstrCountsFromEitherEnd) {
  struct Case {
    int64_t start;
    int64_t count;  // kNone: to the end
    const char* expected;
  };
  const Case cases[] = {
      {0, 2, "AB"},      {-1, kNone, "C"},    {4, kNone, ""},     {1, -1, ""},
      {2, 0, ""},        {2, kNone, "BC"},    {-5, 2, "AB"},      {3, 100, "C"},
      {1, kNone, "ABC"}, {INT64_MIN, 1, "A"}, {INT64_MAX, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    EXPECT_EQ(c.count == kNone ? substr("ABC", c.start)
                               : substr("ABC", c.start, c.count),
              c.expected);
  }
}

TEST(StringTest, SearchAndReplace) {
  EXPECT_EQ(at(",", "a,b,c"), 2);
  EXPECT_EQ(at(",", "abc"), 0);
  EXPECT_EQ(at("=", "Paris=120"), 6);
  EXPECT_EQ(at("", "abc"), 0);

  struct Case {
    const char* s;
    const char* sought;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"},         {"x\ny\n", "\n", "\r\n", "x\r\ny\r\n"},
      {"a\r\nb\r\n", "\r\n", "", "ab"}, {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},          {"aa", "a", "aa", "aaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(strtran(c.s, c.sought, c.replacement), c.expected);
  }
  // At most 65,534 replacements in one call.
  std::string many(70000, 'x');
  std::string replaced = strtran(many, "x", "y");
  EXPECT_EQ(replaced,
            std::string(65534, 'y') + std::string(70000 - 65534, 'x'));
}

TEST(StringTest, BlanksAndCodes) {
  EXPECT_EQ(space(3), "   ");
  EXPECT_EQ(space(0), "");
  EXPECT_EQ(space(-4), "");
  EXPECT_EQ(chr(26), std::string(1, '\x1A'));
  EXPECT_EQ(chr(255), std::string(1, '\xFF'));
  EXPECT_EQ(asc("\xE9t\xE9"), 0xE9);
  EXPECT_EQ(asc(""), 0);
  EXPECT_EQ(len("ab "), 3);
}

TEST(CompareTest, StringsCompareOverTheRightLength) {
  struct Case {
    const char* l;
    const char* r;
    bool eq, lt, le, gt, ge;
  };
  const Case cases[] = {
      {"Y", "Y", true, false, true, false, true},
      {"Yes", "Y", true, false, true, false, true},
      {"Y", "Yes", false, true, true, false, false},
      {"PARIS", "", true, false, true, false, true},
      {"", " ", false, true, true, false, false},
      {"\x1F", " ", false, true, true, false, false},
      {"  x", " ", true, false, true, false, true},
      {"b", "abc", false, false, false, true, true},
      {"\xE9", "z", false, false, false, true, true},  // bytes are unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.l << "' vs '" << c.r << "'");
    Value l(c.l), r(c.r);
    EXPECT_EQ(eq(l, r), c.eq);
    EXPECT_EQ(lt(l, r), c.lt);
    EXPECT_EQ(le(l, r), c.le);
    EXPECT_EQ(gt(l, r), c.gt);
    EXPECT_EQ(ge(l, r), c.ge);
  }
}

TEST(CompareTest, NumbersCompareByValue) {
  Value desc = Value(field(50, 5, 0));
  EXPECT_TRUE(eq(desc, Value::integer(50)));
  EXPECT_TRUE(ge(desc, Value::integer(50)));
  EXPECT_FALSE(lt(desc, Value::integer(50)));
  EXPECT_TRUE(lt(Value(field(1.96, 5, 3)), Value::real(1.9600000000000002, 0)));
  EXPECT_TRUE(gt(Value::integer(-1), Value::integer(-2)));
  EXPECT_TRUE(le(Value::integer(2147483647), Value::integer(2147483647)));
}

TEST(CompareTest, ExactEqualityWantsTheSameBytes) {
  EXPECT_FALSE(exact_eq(Value("PARIS"), Value("PARIS ")));
  EXPECT_TRUE(exact_eq(Value("PARIS"), Value("PARIS")));
  EXPECT_FALSE(exact_eq(Value("PARIS"), Value("")));
  EXPECT_TRUE(exact_eq(Value(field(3, 5, 0)), Value::integer(3)));
  EXPECT_TRUE(exact_eq(Value::logical(false), Value::logical(false)));
}

TEST(CompareTest, ConditionsAreLogicalsOrNumbers) {
  ErrorLog log_;
  EXPECT_TRUE(test(Value::logical(true)));
  EXPECT_FALSE(test(Value::logical(false)));
  EXPECT_TRUE(test(Value::integer(2)));
  EXPECT_FALSE(test(Value::real(0, 2)));
  EXPECT_TRUE(holds_no_error(log_));
}

// Every failed operation: its code and description, then for a comparison
// the error of the condition testing it; the fallback is nil or false.
TEST(TypeErrorTest, RaisesCodeAndDescription) {
  const Value text("PARIS");
  const Value number = Value::integer(3);
  const Value flag = Value::logical(true);
  struct Case {
    const char* name;
    std::function<bool()> run;  // true when the fallback was given
    int code;
    const char* description;
    bool then_condition_error;
  };
  const Case cases[] = {
      {"==", [&] { return !exact_eq(text, number); }, 201,
       "in exactly equals '==' operation", false},
      {"=", [&] { return !eq(number, text); }, 201, "in equals '=' operation",
       true},
      {"<", [&] { return !lt(number, text); }, 201,
       "in less than '<' operation", true},
      {"<=", [&] { return !le(text, number); }, 201,
       "in less than or equal '<=' operation", true},
      {">=", [&] { return !ge(flag, number); }, 201,
       "in greater than or equal '>=' operation", true},
      {"string + number", [&] { return add(text, number).is_nil(); }, 201,
       "strings can only be concatenated to strings", false},
      {"number + string", [&] { return add(number, text).is_nil(); }, 201,
       "only dates or numerics can be added to numerics", false},
      {"number - string", [&] { return sub(number, text).is_nil(); }, 201,
       "only numerics can be subtracted from numerics", false},
      {"string * number", [&] { return mul(text, number).is_nil(); }, 202,
       "only numerics can be multiplied", false},
      {"number / logical", [&] { return div(number, flag).is_nil(); }, 202,
       "only numerics can be divided", false},
      {"-string", [&] { return neg(text).is_nil(); }, 202,
       "only numerics can be negated", false},
      {"string as condition", [&] { return !test(text); }, 202,
       "expected logical for condition", false},
      {"nil as condition", [&] { return !test(Value()); }, 202,
       "expected logical for condition", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorLog log_;
    EXPECT_TRUE(c.run());
    std::vector<ExpectedError> expected = {{ErrorKind::kRuntime, c.code, c.description}};
    if (c.then_condition_error) {
      expected.push_back({ErrorKind::kRuntime, 202, "expected logical for condition"});
    }
    EXPECT_TRUE(holds_errors(log_, expected));
  }
}

}  // namespace
}  // namespace platform
