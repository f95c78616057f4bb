// Map 2: every mapped city coloured by its Pearson residual, written into
// "temp.txt" before the chi-square report and copied into "inp_chsq.txt"
// after the key that ends the report's wait.
#include <string>

#include "analysis/map_files.h"
#include "analysis/significance.h"
#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {

void write_residual_map(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "map of residuals");
  platform::erase_file("temp.txt");
  platform::WorkArea& lines = run.db.select(4);
  lines.use("lines");
  platform::WorkArea& cities = run.db.select(3);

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
  // The chi-square report and the z-test go on in this area, with the
  // filter and the order the map left.
  run.db.select(3);
}

void copy_residual_map(Run&) {
  platform::ScopedPlace place("CARTAVEL", "copy of the map of residuals");
  platform::erase_file("inp_chsq.txt");
  copy_map("inp_chsq.txt");
}

}  // namespace analysis
