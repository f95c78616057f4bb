// The end of the run: after the last stage, every mark of `ucities` cleared
// and every table and file closed; after an abort, the same closing, and the
// user's tables `core` and `cs1` left with no record marked.
#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {

void end_of_run(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "end of the run");
  platform::WorkArea& cities = run.db.area(3);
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
  // The marks the run holds in the user's tables are dropped before
  // anything is closed, so that closing writes none of them.
  for (int n = 1; n <= platform::Database::kAreas; ++n) {
    platform::WorkArea& open = run.db.area(n);
    if (open.used() && run.db.keeps_marks_in_memory(open.alias()))
      open.recall_marks();
  }
  run.db.close_all();
  run.out.set_alternate(false);
  run.out.set_alternate_file("");
  // The run marks records of the user's tables and clears the marks again
  // before it ends; an abort in between must not leave them marked. A table
  // without a mark is not written at all.
  platform::WorkArea& area = run.db.area(1);
  for (const char* name : kMarkedInputs) {
    area.use(name);
    bool marked = false;
    for (area.go_top(); area.used() && !area.eof() && !marked; area.skip()) {
      marked = area.deleted();
    }
    if (marked) area.recall_all();
    area.close();
  }
}

}  // namespace analysis
