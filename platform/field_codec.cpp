#include "platform/field_codec.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/value.h"

namespace platform {
namespace {

constexpr int kWholeDigits = 9;  // digits gathered whole before scaling
constexpr size_t kShownOverflow =
    20;  // characters of an overflowing text shown

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// printf-style formatting into a std::string of whatever length it takes.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  int n = std::snprintf(nullptr, 0, pattern, args...);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, args...);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string overflow_description(const std::string& detail) {
  return format("KARTEL:%s;%s;RTE %d (%s)", kFieldOverflowOperation,
                detail.c_str(), kFieldOverflowCode, kFieldOverflowText);
}

std::string_view without_trailing_blanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

}  // namespace

double read_numeric(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == n) return 0.0;

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }

  // Integer part: the first digits as one whole number, then digit by digit.
  uint64_t whole = 0;
  int gathered = 0;
  while (i < n && is_digit(text[i]) && gathered < kWholeDigits) {
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    ++gathered;
    ++i;
  }
  double value = static_cast<double>(whole);
  while (i < n && is_digit(text[i])) {
    value = 10.0 * value + (text[i] - '0');
    ++i;
  }

  // Fraction: the scale shrinks by the double nearest 0.1 per digit, which
  // is why "1.960" ends one unit in the last place above 1.96.
  if (i < n && text[i] == '.') {
    ++i;
    double scale = 1.0;
    uint64_t fraction = 0;
    gathered = 0;
    while (i < n && is_digit(text[i]) && gathered < kWholeDigits) {
      scale *= 0.1;
      fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
      ++gathered;
      ++i;
    }
    value += static_cast<double>(fraction) * scale;
    while (i < n && is_digit(text[i])) {
      scale *= 0.1;
      value += (text[i] - '0') * scale;
      ++i;
    }
  }

  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negative_exponent = text[i] == '-';
      ++i;
    }
    int exponent = 0;
    gathered = 0;
    while (i < n && is_digit(text[i]) && gathered < kWholeDigits) {
      exponent = exponent * 10 + (text[i] - '0');
      ++gathered;
      ++i;
    }
    value *= std::pow(10.0, negative_exponent ? -exponent : exponent);
  }

  if (value == 0.0) return 0.0;  // "-0.00" reads as a plain zero
  return negative ? -value : value;
}

bool format_numeric(double value, int width, int decimals, std::string* text) {
  text->assign(width > 0 ? static_cast<size_t>(width) : 0, ' ');
  if (width <= 0 || decimals < 0 || !std::isfinite(value)) return false;
  double rounded = round_half_away(value, decimals) + 0.0;  // + 0.0: no "-0.00"
  if (rounded == 0.0) rounded = 0.0;
  std::string digits = format("%.*f", decimals, rounded);
  if (digits.size() > static_cast<size_t>(width)) return false;
  text->replace(static_cast<size_t>(width) - digits.size(), digits.size(),
                digits);
  return true;
}

bool format_character(std::string_view value, int width, std::string* text) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  text->assign(value.substr(0, w));
  text->resize(w, ' ');
  return without_trailing_blanks(value).size() <= w;
}

std::string character_overflow_description(std::string_view value, int width) {
  std::string_view trimmed = without_trailing_blanks(value);
  std::string shown(trimmed.substr(0, kShownOverflow));
  std::string detail = format(
      "Character field overflow, loosing data;'%s...' trimmed lenght=%d > "
      "C%d.0 field",
      shown.c_str(), static_cast<int>(trimmed.size()), width);
  return overflow_description(detail);
}

std::string numeric_overflow_description(double value, int width,
                                         int decimals) {
  std::string detail =
      format("%s;%.*f = %.*f > N%d.%d field",
             "numeric field overflow in assign", decimals + 2, value, decimals,
             round_half_away(value, decimals), width, decimals);
  return overflow_description(detail);
}

// A text is taken as it stands only where reading and storing it again
// cannot change a byte.
bool stores_as_itself(std::string_view text, const FieldSpec& f) {
  if (f.decimals != 0) return false;
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  const size_t digits = text.size() - i;
  if (digits == 0 || digits > 15) return false;
  if (text[i] == '0' && (digits > 1 || negative)) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The digits, and the '-' before them, moved to the right end of the field:
// what reading the text and storing the number again writes.
bool store_left_aligned(std::string_view text, char* dest) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  size_t end = first + (text[first] == '-' ? 1 : 0);
  const size_t digits_from = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  const size_t digits = end - digits_from;
  if (digits == 0 || digits > 15 ||
      text.find_first_not_of(' ', end) != std::string_view::npos)
    return false;
  if (text[digits_from] == '0' && (digits > 1 || digits_from > first))
    return false;
  const size_t n = end - first;
  std::memset(dest, ' ', text.size() - n);
  std::memcpy(dest + text.size() - n, text.data() + first, n);
  return true;
}

// Every digit of a number of up to 15 digits is exact in a double, so the
// common text needs none of read_numeric's steps.
double stored_number(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  const bool negative = i < n && text[i] == '-';
  if (negative) ++i;
  const size_t digits = n - i;
  if (digits == 0 || digits > 15) return read_numeric(text);
  uint64_t whole = 0;
  for (; i < n; ++i) {
    const auto d =
        static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
    if (d > 9) return read_numeric(text);
    whole = whole * 10 + d;
  }
  if (whole == 0) return 0.0;  // "-0" reads as a plain zero
  const auto value = static_cast<double>(whole);
  return negative ? -value : value;
}

}  // namespace platform
