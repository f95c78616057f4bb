/*
 * Tests str, round_half_away, the arithmetic functions, val and the comparison and condition
 * functions on Number and Value. str formats a number by its own width and decimals or by given
 * ones. Arithmetic decides whether the result is integer or real and how many decimals it has.
 * Comparisons follow separate rules for strings and for numbers. Operations that fail return nil
 * or false, and the tests that check for errors declare an ErrorLog first and inspect it after the
 * calls.
 */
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

// The argument order differs from Number::real: field takes the width and then the decimals, while
// real takes the decimals and then the width, so field(4.81, 5, 2) is real(4.81, 2, 5).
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
  // Without a width the default text is ten characters: 3.5 with 4 decimals gives "    3.5000". At
  // width 5 with 1 decimal, 12.35 rounds to 12.4, while 999.95 rounds to 1000.0, six characters,
  // and turns into asterisks; -99.95 becomes -100.0 and does the same.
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
    // The nested conditional picks the overload by which arguments the row gives: none, the width
    // only, or both.
    std::string text = c.width == kNone      ? str(c.x)
                       : c.decimals == kNone ? str(c.x, c.width)
                                             : str(c.x, c.width, c.decimals);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(StrTest, WidthAboveFiveHundredCountsAsFiveHundred) {
  // A width of 100000 gives 500 characters, and width 501 with 0 decimals gives the same text.
  std::string text = str(Number::integer(7), 100000);
  ASSERT_EQ(text.size(), 500u);
  EXPECT_EQ(text, std::string(499, ' ') + "7");
  EXPECT_EQ(str(Number::integer(7), 501, 0), text);
}

// Only numbers are formatted: strings, logicals and nil give "" even when a width and decimals are
// given.
TEST(StrTest, NonNumbersGiveTheEmptyString) {
  EXPECT_EQ(str(Value("12")), "");
  EXPECT_EQ(str(Value::logical(true), 5, 1), "");
  EXPECT_EQ(str(Value()), "");
  EXPECT_EQ(str(Value::integer(5), 3, 0), "  5");
}

TEST(StrTest, NumbersThatAreNotFiniteNeverOverflowTheText) {
  // 1e300 squared is beyond the range of double, so the result is not finite; str fills the
  // default ten places, or the given 4, with asterisks.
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
  // Rows such as 2.675 and 1.005, which have no exact double form, fix the results that must come
  // out: 2.68 and 1.00. The two values near 0.5 fix the boundary of rounding up at zero decimals.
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
  // A negative value that rounds to zero must give +0.0; EXPECT_EQ cannot tell it from -0.0, so
  // signbit is checked here.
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
  // Integer results stay integer unless they leave the 32-bit range: 2147483647 + 1 becomes the
  // real 2147483648. Sums and differences take the larger decimal count (0 and 4 give 4), products
  // add the counts (4 + 3 = 7), and division, powers, sqrt and log give 2 here.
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
    // Results drop their operands' widths, so field operands still print at the default ten; neg
    // keeps its operand's width, as checked below.
    EXPECT_EQ(c.result.width, Number::kNoWidth);
    if (!c.is_int) {
      EXPECT_EQ(c.result.decimals, c.decimals);
    }
  }
  Number with_width = Number::integer(7);
  with_width.width = 4;
  EXPECT_EQ(neg(with_width).width, 4);
  // abs of a field keeps its 2 decimals but drops its width of 5, so the result prints ten wide.
  EXPECT_EQ(str(abs(field(-4.81, 5, 2))), "      4.81");
}

TEST(ArithmeticTest, BadArgumentsGiveZeroWithoutAMessage) {
  ErrorLog log_;
  // Division by zero, log of zero or of a negative, and sqrt of a negative all give 0 with two
  // decimals, printed as "      0.00", and raise no error.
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
  // Strings join with all their blanks kept: "ab " and " c" give "ab  c".
  Value joined = add(Value("ab "), Value(" c"));
  ASSERT_TRUE(joined.is_string());
  EXPECT_EQ(joined.text(), "ab  c");
}

TEST(ValTest, TakesTheLeadingNumber) {
  struct Case {
    const char* text;
    double expected;
  };
  // Leading blanks and tabs are skipped, and sign, digits, fraction and exponent are read as far
  // as they form a number. Text that does not start one gives 0, a sign followed by a blank gives
  // 0, an exponent without digits ("3e") is dropped, and an out-of-range "1e999" gives 0.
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
  // Integer text gives an integer Number, while "1.5" gives one decimal and prints ten wide.
  EXPECT_TRUE(val("123").is_int);
  EXPECT_EQ(str(val("1.5")), "       1.5");
}

TEST(CompareTest, StringsCompareOverTheRightLength) {
  struct Case {
    const char* l;
    const char* r;
    bool eq, lt, le, gt, ge;
  };
  // A comparison runs over the right operand's length, so "Yes" equals "Y" but "Y" is less than
  // "Yes", and any string equals "". An empty left side is less than " ". Bytes compare as
  // unsigned, so 0xE9 sorts after "z" and 0x1F before a blank.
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
  // There is no tolerance: 1.96 stored as a field is less than a double just above it.
  EXPECT_TRUE(lt(Value(field(1.96, 5, 3)), Value::real(1.9600000000000002, 0)));
  EXPECT_TRUE(gt(Value::integer(-1), Value::integer(-2)));
  EXPECT_TRUE(le(Value::integer(2147483647), Value::integer(2147483647)));
}

TEST(CompareTest, ExactEqualityWantsTheSameBytes) {
  EXPECT_FALSE(exact_eq(Value("PARIS"), Value("PARIS ")));
  EXPECT_TRUE(exact_eq(Value("PARIS"), Value("PARIS")));
  // Unlike eq, where any string equals "", == needs the same length and bytes. Numbers still
  // compare by value, whatever their kind.
  EXPECT_FALSE(exact_eq(Value("PARIS"), Value("")));
  EXPECT_TRUE(exact_eq(Value(field(3, 5, 0)), Value::integer(3)));
  EXPECT_TRUE(exact_eq(Value::logical(false), Value::logical(false)));
}

TEST(CompareTest, ConditionsAreLogicalsOrNumbers) {
  ErrorLog log_;
  EXPECT_TRUE(test(Value::logical(true)));
  EXPECT_FALSE(test(Value::logical(false)));
  // A number counts as a condition, true when it is nonzero, and raises no error.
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
  // Every row mixes kinds the operation refuses. The comparisons raise 201 and then the
  // condition's 202, while == raises 201 alone.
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
    // A fresh log for each case means each case's errors are checked on their own.
    ErrorLog log_;
    EXPECT_TRUE(c.run());
    std::vector<ExpectedError> expected = {
        {ErrorKind::kRuntime, c.code, c.description}};
    if (c.then_condition_error) {
      expected.push_back(
          {ErrorKind::kRuntime, 202, "expected logical for condition"});
    }
    EXPECT_TRUE(holds_errors(log_, expected));
  }
}

}  // namespace
}  // namespace platform
