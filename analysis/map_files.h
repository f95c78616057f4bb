// The three map files share one form: the input's header line, then one
// waypoint line per city that meets the map condition, in map order. Each
// is written through the text-output channel into "temp.txt" and then copied
// into its final file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "analysis/run.h"

namespace analysis {

// The map condition: `desc` >= vsize and `observed` >= vobs, the two program
// variables read at every test. Its text is "desc >= vsize .and. observed >=
// vobs".
platform::Condition map_condition(Run& run, platform::WorkArea& cities);

// Writes a map into "temp.txt": the first `line` of `lines` without trailing
// blanks, then, with the map condition as the filter of `cities` and the
// index `desc` on the negated `desc` controlling it, one line per shown city
// as `line_of` builds it for the current record. Leaves `cities` filtered,
// ordered by `desc` and at its end; the alternate file closed and off. The
// console switch is the caller's.
void write_map(Run& run, platform::WorkArea& lines, platform::WorkArea& cities,
               const std::function<std::string()>& line_of);

// Copies "temp.txt" into `map_file` (created anew): the header line whole,
// a single line feed between every two lines, no line break after the last,
// no byte of code 26, no blanks at the very end. A map file that cannot be
// created raises I/O error 101 and gets nothing.
void copy_map(std::string_view map_file);

// The waypoint line
// "W,<latit>,<longit>,<city>,<description>,<colour>,<width>,," of the current
// city, its three texts without leading and trailing blanks.
std::string waypoint_line(platform::WorkArea& cities,
                          std::string_view description, std::string_view colour,
                          std::string_view width);

}  // namespace analysis
