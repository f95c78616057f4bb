// The main procedure: the run from the start screens to its end, one stage
// after another. Nothing loops back to an earlier stage.
#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {

void end_of_run(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "end of the run");
  platform::WorkArea& cities = run.db.select(3);
  // Opening anew drops the filter and index of the maps, so the pass below
  // visits every record in record order.
  if (platform::file_exists("ucities.dbf")) {
    cities.use("ucities");
    cities.recall_all();
  }
  run.db.close_all();
  run.out.set_alternate(false);
  run.out.set_alternate_file("");
}

void end_after_abort(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "end after an abort");
  run.db.close_all();
  run.out.set_alternate(false);
  run.out.set_alternate_file("");
  // The run marks records of the user's tables and clears the marks again
  // before it ends; an abort in between must not leave them marked. A table
  // without a mark is not written at all.
  platform::WorkArea& area = run.db.select(1);
  for (const char* name : {"core", "cs1"}) {
    area.use(name);
    bool marked = false;
    for (area.go_top(); area.used() && !area.eof() && !marked; area.skip()) {
      marked = area.deleted();
    }
    if (marked) area.recall_all();
    area.close();
  }
}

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
