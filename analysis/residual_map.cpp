// Map 2: every mapped city coloured by its Pearson residual, written into
// "temp.txt" before the chi-square report (its copy into "inp_chsq.txt"
// comes after the report's wait: copy_residual_map.cpp).
#include <string>

#include "analysis/map_files.h"
#include "analysis/significance.h"
#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {

void write_residual_map(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "map of residuals");
  platform::erase_file("temp.txt");
  platform::WorkArea& lines = run.db.area(4);
  lines.use("lines");
  platform::WorkArea& cities = run.db.area(3);

  write_map(run, lines, cities, [&] {
    const platform::Number obs = cities.get("observed").number();
    const platform::Number exp = cities.get("expected").number();
    const Significance sign =
        significance_of(cities.get("residual").number().value(), exp.value());
    const std::string description =
        counts_label(obs, exp) + (sign.marked ? ") *" : ")");
    return waypoint_line(cities, description, sign.colour,
                         width_text(obs, exp));
  });
  // The chi-square report and the z-test go on in area 3, with the filter
  // and the order the map left.
}

}  // namespace analysis
