// Map 3: every mapped city coloured by its z-score and marked with its level
// of significance, written into "temp.txt"; then "stata.txt", the list of the
// mapped cities' coordinates for a statistics package; then map 3 copied into
// "ztest.txt". The console is on, so the lines of the map and of the list
// are also shown on the screen as they are written.
#include <cmath>
#include <string>

#include "analysis/map_files.h"
#include "analysis/significance.h"
#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {
namespace {

// ")" followed by one star per level of significance: past 1.96 (through
// the colour), past 2.576 and past 3.29, each only where at least 5 top-set
// addresses are expected.
std::string mark_of(const Significance& sign, double zscore, double expected) {
  int level = sign.marked ? 1 : 0;
  if (std::fabs(zscore) > 2.576 && expected >= 5) level = 2;
  if (std::fabs(zscore) > 3.29 && expected >= 5) level = 3;
  return ")" + std::string(static_cast<size_t>(level), '*');
}

void write_coordinate_list(Run& run, platform::WorkArea& cities) {
  cities.go_top();
  platform::erase_file("stata.txt");
  run.out.set_alternate_file("stata.txt");
  run.out.set_alternate(true);
  run.out.line("latitude;longitude;city");
  for (; !cities.eof(); cities.skip()) {
    // Nothing is quoted: a country with ";" or "," goes out as it stands.
    run.out.line(platform::alltrim(cities.get("latit").text()) + ";" +
                 platform::alltrim(cities.get("longit").text()) + ";" +
                 platform::alltrim(cities.get("city").text()) + ", " +
                 platform::trim(cities.get("country").text()));
  }
  run.out.set_alternate(false);
  run.out.set_alternate_file("");
}

}  // namespace

void zscore_map(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "map of z-scores");
  platform::erase_file("temp.txt");
  platform::WorkArea& lines = run.db.area(4);
  platform::WorkArea& cities = run.db.area(3);

  // A blank `zscore` (a city the z-test passed over) reads as 0: "Grey".
  write_map(run, lines, cities, [&] {
    const platform::Number obs = cities.get("observed").number();
    const platform::Number exp = cities.get("expected").number();
    const double zscore = cities.get("zscore").number().value();
    const Significance sign = significance_of(zscore, exp.value());
    return waypoint_line(
        cities, counts_label(obs, exp) + mark_of(sign, zscore, exp.value()),
        sign.colour, width_text(obs, exp));
  });

  write_coordinate_list(run, cities);

  platform::erase_file("ztest.txt");
  copy_map("ztest.txt");
}

}  // namespace analysis
