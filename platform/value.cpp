/*
 * Implements arithmetic, number formatting and parsing, and comparisons for Value and Number. A
 * Number stays a 32-bit integer while both operands are integers and the result fits. Otherwise it
 * becomes a double carrying a decimals count: add, sub and mul derive it from their operands,
 * while quotients, powers, roots and logarithms take kDecimalsSetting. str rounds half away from
 * zero and pads to a width, and val reads the leading number of a text. Operands of the wrong kind
 * raise a runtime error, after which the function returns an empty Value or false.
 */
#include "platform/value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "platform/error.h"
#include "platform/error_codes.h"

namespace platform {
namespace {

// The decimals of quotients, powers, square roots and logarithms.
constexpr int kDecimalsSetting = 2;
// The width of a number that carries none.
constexpr int kDefaultWidth = 10;
// Widths above this count as this; decimals are held to it as well so that
// the text of a number stays bounded.
constexpr int kMaxWidth = 500;
// A scaled value whose fraction lies above this rounds away from zero.
constexpr double kHalf = 0.4999999999999999;

constexpr char kBlank = ' ';

// Number::integer uses this to choose its form: 2147483647 + 1 gives 2147483648 in int64, which
// fails here and becomes a double.
bool fits_int32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() &&
         v <= std::numeric_limits<int32_t>::max();
}

// A whole double in the 32-bit range (NaN is not).
bool fits_int32(double v) {
  // Both bounds are exact doubles, so a truncated 2147483647.0 fits and 2147483648.0 does not.
  return v >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
         v <= static_cast<double>(std::numeric_limits<int32_t>::max());
}

// Decimals an operand contributes to a result: an integer counts 0.
int decimals_of(const Number& n) { return n.is_int ? 0 : n.decimals; }

// Fixed-point text of x with d digits after the point (no point for d 0),
// independent of the locale.
std::string fixed_text(double x, int d) {
  char buffer[1024];  // 309 integer digits, sign, point, at most 500 decimals
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), x,
                              std::chars_format::fixed, d);
  // On failure the text is empty, and format_number then pads it to w blanks.
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer, result.ptr);
}

// The core of str: w and d already settled; `explicit_width` decides between
// asterisks and the whole text when the text does not fit.
std::string format_number(const Number& x, int w, int d, bool explicit_width) {
  double v = x.value();
  // Infinity and NaN give w asterisks, whether or not the width was explicit.
  if (!std::isfinite(v)) return std::string(w, '*');
  // Rounding first makes ties go away from zero rather than follow to_chars: 0.125 at two decimals
  // becomes 0.13, not 0.12.
  if (v != 0.0) v = round_half_away(v, d);
  // Assigning +0 over a -0.0 keeps a minus sign off a rounded zero such as -0.001 at two decimals.
  if (v == 0.0) v = 0.0;  // no minus sign before a zero
  std::string text = fixed_text(v, d);
  // With the default width of 10, 12345678.90 (11 characters) comes back whole; with an explicit
  // width it becomes asterisks.
  if (static_cast<int>(text.size()) > w) {
    if (explicit_width) return std::string(w, '*');
    return text;
  }
  text.insert(0, static_cast<size_t>(w) - text.size(), kBlank);
  return text;
}

// Compares L with R over R's length (exact-comparison setting off):
// negative, 0 or positive as L is less than, equal to or greater than R.
int compare_prefix(std::string_view l, std::string_view r) {
  // An empty R equals anything. "abc" against "ab" is 0, while "ab" against "abc" is -1, since L
  // runs out first. memcmp orders bytes as unsigned.
  if (r.empty()) return 0;
  size_t n = std::min(l.size(), r.size());
  int c = n == 0 ? 0 : std::memcmp(l.data(), r.data(), n);
  if (c != 0) return c;
  return l.size() < r.size() ? -1 : 0;
}

// Three-way comparison of two values of the same comparable kind.
int compare_same_kind(const Value& a, const Value& b) {
  switch (a.kind()) {
    case Value::Kind::kNumber: {
      const Number& x = a.number();
      const Number& y = b.number();
      // Two integers compare exactly; any other pair compares as doubles.
      if (x.is_int && y.is_int) return (x.i > y.i) - (x.i < y.i);
      double l = x.value();
      double r = y.value();
      return (l > r) - (l < r);
    }
    case Value::Kind::kString:
      return compare_prefix(a.text(), b.text());
    case Value::Kind::kLogical:
      // false orders before true.
      return static_cast<int>(a.boolean()) - static_cast<int>(b.boolean());
    case Value::Kind::kNil:
      break;
  }
  return 0;
}

// Kinds must match, so a number against a string fails, and nil against nil fails too.
bool comparable(const Value& a, const Value& b) {
  return a.kind() == b.kind() && !a.is_nil();
}

void raise_condition_error() {
  raise_error(ErrorKind::kRuntime, kArgumentErrorCode,
              std::string(kConditionText));
}

// A comparison of values that cannot be compared: its own error, then the
// error of the condition that would test its result; counts false.
bool failed_comparison(const char* description) {
  // Two errors are raised in this order: the operand error, then the condition error.
  raise_error(ErrorKind::kRuntime, kOperandErrorCode, description);
  raise_condition_error();
  return false;
}

}  // namespace

// ---- Numbers ----------------------------------------------------------------

double power_of_ten(int d) {
  // Every power of ten up to 1e22 is exact in a double, so these scales add no error; larger ones
  // come from std::pow.
  static constexpr std::array<double, 23> kExact = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (d < static_cast<int>(kExact.size())) return kExact[d];
  return std::pow(10.0, d);
}

// A value outside the 32-bit range becomes a double, with its other fields left at their defaults.
Number Number::integer(int64_t v) {
  Number n;
  if (fits_int32(v)) {
    n.is_int = true;
    n.i = static_cast<int32_t>(v);
  } else {
    n.is_int = false;
    n.d = static_cast<double>(v);
  }
  return n;
}

Number Number::real(double v, int decimals, int width) {
  Number n;
  n.is_int = false;
  n.d = v;
  n.decimals = decimals;
  n.width = width;
  return n;
}

Value Value::logical(bool b) {
  Value v;
  v.kind_ = Kind::kLogical;
  v.logical_ = b;
  return v;
}

Number add(const Number& a, const Number& b) {
  // Two int32 values cannot overflow in int64, whether added, subtracted or multiplied; only the
  // range check decides the form.
  if (a.is_int && b.is_int) return Number::integer(int64_t{a.i} + b.i);
  return Number::real(a.value() + b.value(),
                      std::max(decimals_of(a), decimals_of(b)));
}

Number sub(const Number& a, const Number& b) {
  if (a.is_int && b.is_int) return Number::integer(int64_t{a.i} - b.i);
  return Number::real(a.value() - b.value(),
                      std::max(decimals_of(a), decimals_of(b)));
}

Number mul(const Number& a, const Number& b) {
  if (a.is_int && b.is_int) return Number::integer(int64_t{a.i} * b.i);
  // Decimals add up: 1.25 (2) times 0.5 (1) gives 3 decimals.
  return Number::real(a.value() * b.value(), decimals_of(a) + decimals_of(b));
}

Number div(const Number& a, const Number& b) {
  double divisor = b.value();
  // A zero divisor gives 0 with the setting's decimals and raises no error.
  if (divisor == 0.0) return Number::real(0.0, kDecimalsSetting);
  return Number::real(a.value() / divisor, kDecimalsSetting);
}

Number power(const Number& a, const Number& n) {
  // The result is always real, so 2 to the power 3 has kDecimalsSetting decimals.
  return Number::real(std::pow(a.value(), n.value()), kDecimalsSetting);
}

Number neg(const Number& a) {
  if (a.is_int) {
    // Negating INT32_MIN gives 2147483648, which becomes a double; only a result that stays an
    // integer keeps the width.
    Number r = Number::integer(-int64_t{a.i});
    if (r.is_int) r.width = a.width;
    return r;
  }
  return Number::real(-a.d, a.decimals);
}

Number abs(const Number& a) {
  if (a.is_int) return Number::integer(a.i < 0 ? -int64_t{a.i} : a.i);
  return Number::real(std::fabs(a.d), a.decimals);
}

Number int_part(const Number& a) {
  if (a.is_int) return a;
  // Truncation goes toward zero, so -3.7 gives -3, an integer again when it fits.
  double t = std::trunc(a.d);
  if (fits_int32(t)) return Number::integer(static_cast<int64_t>(t));
  return Number::real(t, 0);
}

Number sqrt(const Number& a) {
  double v = a.value();
  // The negated test also sends NaN to 0, along with negatives.
  if (!(v >= 0.0)) return Number::real(0.0, kDecimalsSetting);
  return Number::real(std::sqrt(v), kDecimalsSetting);
}

Number log(const Number& a) {
  double v = a.value();
  // Zero, negatives and NaN all give 0.
  if (!(v > 0.0)) return Number::real(0.0, kDecimalsSetting);
  return Number::real(std::log(v), kDecimalsSetting);
}

Value add(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return add(a.number(), b.number());
  if (a.is_string() && b.is_string()) {
    std::string joined;
    joined.reserve(a.text().size() + b.text().size());
    joined.append(a.text()).append(b.text());
    return Value(std::move(joined));
  }
  // The message follows the operands. string+number and logical+string report concatenation, while
  // number+string and logical+number report addition.
  if (a.is_string() || (!a.is_number() && b.is_string())) {
    raise_error(ErrorKind::kRuntime, kOperandErrorCode,
                std::string(kConcatText));
  } else {
    raise_error(ErrorKind::kRuntime, kOperandErrorCode, std::string(kAddText));
  }
  return Value();
}

Value sub(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return sub(a.number(), b.number());
  raise_error(ErrorKind::kRuntime, kOperandErrorCode,
              std::string(kSubtractText));
  return Value();
}

Value mul(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return mul(a.number(), b.number());
  raise_error(ErrorKind::kRuntime, kArgumentErrorCode,
              std::string(kMultiplyText));
  return Value();
}

Value div(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return div(a.number(), b.number());
  raise_error(ErrorKind::kRuntime, kArgumentErrorCode,
              std::string(kDivideText));
  return Value();
}

Value neg(const Value& a) {
  if (a.is_number()) return neg(a.number());
  raise_error(ErrorKind::kRuntime, kArgumentErrorCode,
              std::string(kNegateText));
  return Value();
}

// ---- Number to text and back ------------------------------------------------

double round_half_away(double x, int decimals) {
  // Zero and non-finite values pass through unchanged.
  if (x == 0.0) return 0.0;
  if (!std::isfinite(x)) return x;
  double s = x >= 0.0 ? 1.0 : -1.0;
  double result;
  if (decimals >= 1) {
    double scale = power_of_ten(decimals);
    double e = x * scale;
    // Scaling that overflows, as with hundreds of decimals, leaves x unrounded.
    if (!std::isfinite(e)) return x;  // too many decimals to matter
    double whole = std::trunc(e);
    // kHalf lies just below 0.5, so an exact half rounds away from zero: 1.5 at 0 decimals gives
    // 2, and -2.5 gives -3.
    if (std::fabs(e - whole) > kHalf) e = whole + s;
    result = std::trunc(e) / scale;
  } else {
    double whole = std::trunc(x);
    result = std::fabs(x - whole) > kHalf ? std::trunc(x + s) : whole;
  }
  // This turns a -0.0 from truncation into +0.
  return result == 0.0 ? 0.0 : result;
}

std::string str(const Number& x) {
  // A width of 0 or less means 10, and widths are capped at 500. For example, 3.14159 with 2
  // decimals gives "      3.14". An overflowing text is returned whole.
  int w = x.width > 0 ? std::min(x.width, kMaxWidth) : kDefaultWidth;
  int d = std::clamp(x.decimals, 0, kMaxWidth);
  return format_number(x, w, d, false);
}

std::string str(const Number& x, int width) {
  if (width <= 0) return str(x);
  // A width alone means no decimals and asterisks on overflow: 123.6 at width 3 gives "124", and
  // 1234 gives "***".
  return format_number(x, std::min(width, kMaxWidth), 0, true);
}

std::string str(const Number& x, int width, int decimals) {
  if (width <= 0) return str(x);
  // Negative decimals mean the number's own count.
  int d = decimals >= 0 ? decimals : x.decimals;
  return format_number(x, std::min(width, kMaxWidth),
                       std::clamp(d, 0, kMaxWidth), true);
}

std::string str(const Value& x) {
  return x.is_number() ? str(x.number()) : std::string();
}

std::string str(const Value& x, int width, int decimals) {
  return x.is_number() ? str(x.number(), width, decimals) : std::string();
}

std::string text_of(const Value& x) {
  // Strings give their own text; every other non-number gives an empty string through str.
  return x.is_number() ? str(x) : x.text();
}

Number val(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  auto is_digit = [&](size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  const size_t start = p;
  int digits = 0;
  for (; is_digit(p); ++p) ++digits;
  bool fraction = false;
  int fraction_digits = 0;
  // A point counts only when a digit follows it: ".5" reads as 0.5, but "5." reads as the integer
  // 5.
  if (p < text.size() && text[p] == '.' && is_digit(p + 1)) {
    fraction = true;
    ++p;
    for (; is_digit(p); ++p) ++fraction_digits;
    digits += fraction_digits;
  }
  // Text with no digits, such as "abc" or "-", gives the integer 0.
  if (digits == 0) return Number::integer(0);
  bool exponent = false;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    size_t q = p + 1;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
    // The exponent is taken only when digits follow its letter and optional sign; otherwise "3e"
    // stops at 3.
    if (is_digit(q)) {
      exponent = true;
      while (is_digit(q)) ++q;
      p = q;
    }
  }
  // The range excludes the sign, so the magnitude is parsed and negated afterwards.
  const char* first = text.data() + start;
  const char* last = text.data() + p;
  if (!fraction && !exponent) {
    int64_t whole = 0;
    auto [ptr, ec] = std::from_chars(first, last, whole);
    // Without a point or exponent the magnitude is tried as an integer. "2147483648" overflows the
    // range check and falls through to the double path.
    if (ec == std::errc() && ptr == last && fits_int32(whole)) {
      return Number::integer(negative ? -whole : whole);
    }
  }
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  // Overflow such as "1e999" gives 0. The decimals count is the digits after the point, whatever
  // the exponent: "1.5e3" gives 1500 with 1 decimal.
  if (ec != std::errc() || !std::isfinite(v)) v = 0.0;  // out of range
  return Number::real(negative ? -v : v, std::min(fraction_digits, kMaxWidth));
}

// ---- Comparisons ------------------------------------------------------------

bool eq(const Value& a, const Value& b) {
  if (!comparable(a, b)) return failed_comparison("in equals '=' operation");
  return compare_same_kind(a, b) == 0;
}

bool lt(const Value& a, const Value& b) {
  if (!comparable(a, b)) return failed_comparison("in less than '<' operation");
  return compare_same_kind(a, b) < 0;
}

bool le(const Value& a, const Value& b) {
  if (!comparable(a, b)) {
    return failed_comparison("in less than or equal '<=' operation");
  }
  return compare_same_kind(a, b) <= 0;
}

bool gt(const Value& a, const Value& b) {
  if (!comparable(a, b)) {
    return failed_comparison("in greater than '>' operation");
  }
  return compare_same_kind(a, b) > 0;
}

bool ge(const Value& a, const Value& b) {
  if (!comparable(a, b)) {
    return failed_comparison("in greater than or equal '>=' operation");
  }
  return compare_same_kind(a, b) >= 0;
}

// Unlike eq, strings must match in full, so "abc" against "ab" is false here. A failed comparison
// raises only the operand error, with the operands text appended after ';'.
bool exact_eq(const Value& a, const Value& b, std::string_view operands) {
  if (!comparable(a, b)) {
    std::string description(kExactEqualsText);
    if (!operands.empty()) description += ";" + std::string(operands);
    raise_error(ErrorKind::kRuntime, kOperandErrorCode, std::move(description));
    return false;
  }
  if (a.is_string()) return a.text() == b.text();
  return compare_same_kind(a, b) == 0;
}

bool test(const Value& condition) {
  if (condition.is_logical()) return condition.boolean();
  // A number counts as true when nonzero; NaN also counts as true.
  if (condition.is_number()) return condition.number().value() != 0.0;
  // Strings and nil raise the condition error and count as false.
  raise_condition_error();
  return false;
}

}  // namespace platform
