// The main procedure: the run from the start screens to its end, one stage
// after another. Nothing loops back to an earlier stage.
#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {

void cartavel(Run& run) {
  if (!start_screens(run)) {
    // The end after the question: nothing was opened or written.
    run.db.close_all();
    return;
  }
  waypoint_import(run);
  city_table(run);
  countries_and_merge(run);
  width_and_rank(run);
  map_by_size(run);
  top_set(run);
  observed_expected(run);
  write_residual_map(run);
  chisquare_report(run);
  copy_residual_map(run);
  z_test(run);
  zscore_map(run);
  end_of_run(run);
}

}  // namespace analysis
