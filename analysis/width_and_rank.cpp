// Width and percentile rank of every city of `ucities` (work area 2): the
// circle width of map 1, log(desc), and the share of cities whose count is
// at most the city's own, in per cent.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {

using platform::Value;

void width_and_rank(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "width and rank");
  platform::WorkArea& cities = run.db.area(2);
  if (!cities.used()) return;
  const int desc = cities.field_pos("desc");

  // log gives 0 for a count of 0 or below.
  cities.replace_all("width", [&cities, desc] {
    return Value(platform::log(cities.get(desc).number()));
  });

  // A city's vlower counts every city whose desc is at most its own, itself
  // and its equals included: with the counts sorted once, that is the
  // position of the first count above it.
  const int64_t vreccount = cities.reccount();
  std::vector<double> sorted;
  sorted.reserve(static_cast<size_t>(vreccount));
  for (cities.go_top(); !cities.eof(); cities.skip()) {
    sorted.push_back(cities.number(desc));
  }
  std::sort(sorted.begin(), sorted.end());

  const platform::Number hundred = platform::Number::integer(100);
  const platform::Number count = platform::Number::integer(vreccount);
  cities.replace_all("percrank", [&] {
    const double vdesc = cities.number(desc);
    const auto vlower =
        std::upper_bound(sorted.begin(), sorted.end(), vdesc) - sorted.begin();
    return Value(platform::div(
        platform::mul(hundred, platform::Number::integer(vlower)), count));
  });
}

}  // namespace analysis
