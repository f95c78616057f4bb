// The chi-square report: the sum of the squared residuals of the mapped
// cities and their number, shown on the screen and written to "chisq.txt",
// then a wait for a key. From here to the end of the run the console is on.
#include <string>

#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {

void chisquare_report(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "chi-square report");
  run.out.set_alternate_file("chisq.txt");
  run.out.set_alternate(true);

  // Area 3 still holds the map condition and the order of map 2. The sum
  // starts as the whole number 0, so with no mapped city it prints as "0"
  // and with any it carries the 2 decimals of a power.
  platform::WorkArea& cities = run.db.area(3);
  cities.go_top();
  const platform::Value vsum = cities.sum([&] {
    return platform::Value(platform::power(cities.get("residual").number(),
                                           platform::Number::integer(2)));
  });
  const platform::Value vnumber = platform::Value::integer(cities.count());

  run.out.set_console(true);
  run.screen.clear();
  run.screen.clear_to_end_of_row(10, 1);
  const std::string threshold = platform::ltrim(
      run.vtc.is_string() ? run.vtc.text() : platform::str(run.vtc));
  run.out.line("    The chisquare value is " + platform::str(vsum));
  run.out.line("    The N of cases is      " + platform::str(vnumber));
  run.out.empty_line();
  run.out.line("    This information is written to the file chisq.txt. ");
  run.out.line("    The input file for gps-visualizer is inp_chsq.txt. ");
  run.out.empty_line();
  run.out.line("    In this case all citations equal or above " + threshold);
  run.out.line("    are included given the parameters chosen (percentile).");
  run.out.empty_line();
  run.out.set_alternate_file("");
  run.out.set_alternate(false);

  // The prompt goes to the screen only: "chisq.txt" is closed.
  run.screen.wait_key("Press any key to continue ... ");
}

}  // namespace analysis
