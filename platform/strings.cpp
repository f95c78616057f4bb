/*
 * Implements the byte-string functions with 1-based positions. upper maps each byte through a
 * 256-entry table built at compile time. substr, at and strtran turn 1-based or negative arguments
 * into string_view offsets and clamp them to the string.
 */
#include "platform/strings.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace platform {
namespace {

constexpr char kBlank = ' ';
// At most this many replacements in one strtran call.
constexpr int kMaxReplacements = 65534;

// The console's upper-case table: a-z and 35 bytes above 127.
constexpr std::array<unsigned char, 256> make_upper_table() {
  std::array<unsigned char, 256> t{};
  // Starts from identity, so a byte with no pair maps to itself.
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
  constexpr unsigned char kHigh[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
      {0x91, 0x92}, {0x94, 0x99}, {0xA5, 0xA4}, {0xE0, 0xC0}, {0xE2, 0xC2},
      {0xE3, 0xC3}, {0xE4, 0xC4}, {0xE5, 0xC5}, {0xE6, 0xC6}, {0xE7, 0xC7},
      {0xE8, 0xC8}, {0xE9, 0xC9}, {0xEA, 0xCA}, {0xEB, 0xCB}, {0xEC, 0xCC},
      {0xED, 0xCD}, {0xEE, 0xCE}, {0xEF, 0xCF}, {0xF1, 0xD1}, {0xF2, 0xD2},
      {0xF3, 0xD3}, {0xF4, 0xD4}, {0xF5, 0xD5}, {0xF6, 0xD6}, {0xF8, 0xD8},
      {0xFA, 0xDA}, {0xFB, 0xDB}, {0xFC, 0xDC}, {0xFD, 0xDD}, {0xFE, 0xDE}};
  // Each pair maps its first byte to its second.
  for (const auto& pair : kHigh) t[pair[0]] = pair[1];
  return t;
}
constexpr std::array<unsigned char, 256> kUpper = make_upper_table();

}  // namespace

std::string trim(std::string_view s) {
  // An empty or all-blank string gives npos and so the empty string.
  size_t end = s.find_last_not_of(kBlank);
  return end == std::string_view::npos ? std::string()
                                       : std::string(s.substr(0, end + 1));
}

std::string ltrim(std::string_view s) {
  size_t begin = s.find_first_not_of(kBlank);
  return begin == std::string_view::npos ? std::string()
                                         : std::string(s.substr(begin));
}

std::string alltrim(std::string_view s) {
  size_t begin = s.find_first_not_of(kBlank);
  if (begin == std::string_view::npos) return std::string();
  size_t end = s.find_last_not_of(kBlank);
  return std::string(s.substr(begin, end - begin + 1));
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
  return out;
}

std::string substr(std::string_view s, int64_t start) {
  // The largest count means the rest of the string, since count is later clamped to what is
  // available.
  return substr(s, start, std::numeric_limits<int64_t>::max());
}

std::string substr(std::string_view s, int64_t start, int64_t count) {
  const auto length = static_cast<int64_t>(s.size());
  if (count <= 0) return std::string();
  // 1-based position of the first byte taken.
  int64_t first = start;
  // Start 0 acts as 1. A negative start counts from the end: for "hello" and start -2, first = 5 -
  // 2 + 1 = 4, giving "lo". Start -9 clamps to 1.
  if (first == 0) first = 1;
  if (first < 0) first = std::max<int64_t>(length + first + 1, 1);
  if (first > length) return std::string();
  // For "hello", start 2, count 10: available is 4, giving "ello".
  int64_t available = length - first + 1;
  return std::string(s.substr(first - 1, std::min(count, available)));
}

int at(std::string_view sought, std::string_view searched) {
  if (sought.empty()) return 0;
  size_t pos = searched.find(sought);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos + 1);
}

std::string strtran(std::string_view s, std::string_view sought,
                    std::string_view replacement) {
  if (sought.empty()) return std::string(s);
  std::string out;
  size_t from = 0;
  int made = 0;
  // After kMaxReplacements matches the loop stops, and the line after it copies the rest of s
  // unchanged.
  while (made < kMaxReplacements) {
    size_t pos = s.find(sought, from);
    if (pos == std::string_view::npos) break;
    // The reserve happens only once a match exists. With no match, out receives all of s after the
    // loop.
    if (made == 0) out.reserve(s.size());
    out.append(s.substr(from, pos - from)).append(replacement);
    // The search resumes past the match, so occurrences never overlap: "aaa" with sought "aa"
    // makes one replacement and leaves "a".
    from = pos + sought.size();
    ++made;
  }
  out.append(s.substr(from));
  return out;
}

std::string space(int64_t count) {
  return count < 1 ? std::string()
                   : std::string(static_cast<size_t>(count), kBlank);
}

std::string chr(int code) {
  // Only the low byte is kept: chr(321) equals chr(65).
  return std::string(
      1, static_cast<char>(static_cast<unsigned char>(code & 0xFF)));
}

int asc(std::string_view s) {
  // The unsigned cast makes bytes above 127 give 128 to 255, never negative values.
  return s.empty() ? 0 : static_cast<unsigned char>(s.front());
}

}  // namespace platform
