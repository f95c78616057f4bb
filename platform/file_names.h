// The names of the files the run opens: the one rule that completes a bare
// name with the extension of its kind (".dbf" for tables, ".idx" for
// indexes, ".txt" for text), and the base name that names an open table.
// Pure functions of their arguments.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kTableExtension = ".dbf";
inline constexpr std::string_view kIndexExtension = ".idx";
inline constexpr std::string_view kTextExtension = ".txt";

// Whether the last component of `name` (after the last '/') holds a '.':
// "cities.dbf", "dir/.hidden" and "x." have one; "a.b/c" has none.
bool has_extension(std::string_view name);

// `name` with `extension` added when its last component has none, else as
// it stands.
std::string with_extension(std::string_view name, std::string_view extension);

// The last component of `name` without its extension: "data/ucities.dbf"
// gives "ucities".
std::string base_name(std::string_view name);

}  // namespace platform
