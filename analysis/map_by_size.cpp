// Map 1, "ucities.txt": every city that meets the map condition, coloured by
// the percentile rank of its number of items and drawn with its width.
#include <string>

#include "analysis/map_files.h"
#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/value.h"

namespace analysis {
namespace {

using platform::Value;

// The colour of a percentile rank as the field holds it (2 decimals), tested
// from the top band down.
std::string colour_of_rank(const Value& percrank) {
  struct Band {
    int lowest;
    const char* colour;
  };
  static constexpr Band kBands[] = {
      {99, "red"}, {95, "fuchsia"}, {90, "pink"}, {75, "orange"}, {50, "cyan"},
  };
  for (const Band& band : kBands) {
    if (platform::ge(percrank, Value::integer(band.lowest))) return band.colour;
  }
  return "blue";
}

}  // namespace

void map_by_size(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "map of cities by size");
  // The console stays off until the chi-square report: nothing of this map,
  // of "py.txt" or of the second map reaches the screen.
  run.out.set_console(false);

  platform::WorkArea& lines = run.db.area(1);
  platform::WorkArea& cities = run.db.area(2);
  write_map(run, lines, cities, [&cities]() {
    const std::string vcolour = colour_of_rank(cities.get("percrank"));
    const std::string number =
        "number = " + platform::ltrim(platform::str(cities.get("desc")));
    return waypoint_line(cities, number, vcolour,
                         platform::ltrim(platform::str(cities.get("width"))));
  });
  copy_map("ucities.txt");
}

}  // namespace analysis
