// The string functions of the run: trimming, upper case, substrings,
// searching and replacing, and the conversions between bytes and codes.
// Strings are bytes: a function never looks at an encoding, and upper case
// follows the console's byte table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string trim(std::string_view s);     // trailing blanks (code 32) only
std::string ltrim(std::string_view s);    // leading blanks only
std::string alltrim(std::string_view s);  // both ends
std::string upper(std::string_view s);    // the byte table of the console
std::string substr(std::string_view s, int64_t start);
std::string substr(std::string_view s, int64_t start, int64_t count);
// 1-based position of the first occurrence; 0 when absent or `sought` is
// empty.
int at(std::string_view sought, std::string_view searched);
// Every occurrence, left to right, never overlapping, at most 65,534 of
// them; an empty `sought` leaves s unchanged.
std::string strtran(std::string_view s, std::string_view sought,
                    std::string_view replacement);
std::string space(int64_t count);
std::string chr(int code);
int asc(std::string_view s);  // 0 for the empty string
inline int64_t len(std::string_view s) {
  return static_cast<int64_t>(s.size());
}

}  // namespace platform
