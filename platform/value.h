// Values of the run: strings of bytes, logicals, and numbers that carry a
// display width and a count of decimals.
//
// A Number is a 32-bit integer or a double. Its width (or none) and decimals
// never limit the value: arithmetic keeps full precision, and only the text
// form (str) and storing into a numeric field round. Arithmetic results have
// no width; their kind and decimals follow the rules of `add` .. `log` below.
//
// A Value is what a field read, an expression or a program variable yields.
// Operations on values of the wrong kind raise a run-time error in the error
// box (error.h) and, when the user goes on, give the nil Value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/strings.h"

namespace platform {

struct Number {
  static constexpr int kNoWidth = -1;

  bool is_int = true;
  int32_t i = 0;
  double d = 0.0;
  int width = kNoWidth;
  int decimals = 0;

  // An integer when v fits in 32 bits, else a double with 0 decimals.
  static Number integer(int64_t v);
  static Number real(double v, int decimals, int width = kNoWidth);

  double value() const { return is_int ? static_cast<double>(i) : d; }
};

class Value {
 public:
  enum class Kind { kNil, kLogical, kNumber, kString };

  Value() = default;  // nil: the fallback of a failed operation
  Value(Number n)
      : kind_(Kind::kNumber), number_(n) {}  // NOLINT(runtime/explicit)
  Value(std::string s) : kind_(Kind::kString), text_(std::move(s)) {}  // NOLINT
  Value(std::string_view s) : kind_(Kind::kString), text_(s) {}        // NOLINT
  Value(const char* s) : kind_(Kind::kString), text_(s) {}             // NOLINT
  static Value logical(bool b);
  static Value integer(int64_t v) { return Value(Number::integer(v)); }
  static Value real(double v, int decimals, int width = Number::kNoWidth) {
    return Value(Number::real(v, decimals, width));
  }

  Kind kind() const { return kind_; }
  bool is_nil() const { return kind_ == Kind::kNil; }
  bool is_logical() const { return kind_ == Kind::kLogical; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }

  // The string of a string value; empty for any other kind.
  const std::string& text() const { return text_; }
  // The number of a number value; the integer 0 for any other kind.
  const Number& number() const { return number_; }
  // The logical of a logical value; false for any other kind.
  bool boolean() const { return logical_; }

 private:
  Kind kind_ = Kind::kNil;
  bool logical_ = false;
  Number number_;
  std::string text_;
};

// ---- Arithmetic (numbers; + also joins strings) -------------------------
// Results have no width. + and -: integer when both are integers and the
// exact result fits 32 bits, else double with the larger decimals (0 after
// an integer overflow). *: likewise, decimals summed. / and power: double
// with 2 decimals (the decimals setting); division by zero gives 0.
Number add(const Number& a, const Number& b);
Number sub(const Number& a, const Number& b);
Number mul(const Number& a, const Number& b);
Number div(const Number& a, const Number& b);
Number power(const Number& a, const Number& n);
Number neg(const Number& a);       // keeps a's width for an integer
Number abs(const Number& a);       // same kind and decimals, no width
Number int_part(const Number& a);  // truncated toward zero
Number sqrt(const Number& a);      // decimals 2; 0 for a negative argument
Number log(const Number& a);       // decimals 2; 0 for an argument <= 0

// Value forms: raise the type errors (codes 201/202) and give nil on Ignore.
Value add(const Value& a, const Value& b);
Value sub(const Value& a, const Value& b);
Value mul(const Value& a, const Value& b);
Value div(const Value& a, const Value& b);
Value neg(const Value& a);

// ---- Number to text and back ---------------------------------------------
// 10^d for d >= 0; exact up to 10^22, the nearest double beyond.
double power_of_ten(int d);
// Rounds x to d decimals, half away from zero, decided on the scaled double.
double round_half_away(double x, int decimals);
// str(x): x's width (10 when none) and decimals; a wider text comes whole.
std::string str(const Number& x);
// str(x, w): w wide, 0 decimals; w asterisks when the text does not fit.
std::string str(const Number& x, int width);
std::string str(const Number& x, int width, int decimals);
// The string form of a value: str of a number; empty for a non-number.
std::string str(const Value& x);
std::string str(const Value& x, int width, int decimals);
// The text of a field value: a string as it stands, str of a number, empty
// for anything else.
std::string text_of(const Value& x);
// Leading blanks and tabs skipped, optional sign, digits, fraction, exponent.
// An integer for a whole number within 32 bits, else a double with as many
// decimals as fraction digits taken; 0 for no digits or beyond the doubles.
Number val(std::string_view text);

// ---- Comparisons -----------------------------------------------------------
// Numbers compare by value; strings under the exact-comparison setting off:
// L = R when R is empty or L begins with R. A failed comparison (values of
// different kinds) raises its error, then "expected logical for condition",
// and gives false.
bool eq(const Value& a, const Value& b);
bool lt(const Value& a, const Value& b);
bool le(const Value& a, const Value& b);
bool gt(const Value& a, const Value& b);
bool ge(const Value& a, const Value& b);
// '==': same kind, and for strings same length and bytes. Values of
// different kinds raise error 201 and give false; `operands`, when given,
// names what the two values were read from ("field 'nr' of cs1.dbf and ..."),
// on a line of the description of its own.
bool exact_eq(const Value& a, const Value& b, std::string_view operands = {});
// A value used as a condition: a logical, or a number (true when not 0);
// anything else raises "expected logical for condition" and counts false.
bool test(const Value& condition);

}  // namespace platform
