// The stages of the run, in the order the main procedure calls them. Each
// works on the tables in the work areas of `run`, on its variables and on
// files, and leaves its tables open for the next stage.
#pragma once

#include <span>

#include "analysis/run.h"
#include "platform/error.h"

namespace analysis {

// The question about a missing "geo.dbf" and the parameter form. Returns
// false when the answer ends the run.
bool start_screens(Run& run);
// "inp_gps.txt" normalised into "inp2.txt" and imported into `lines`.
void waypoint_import(Run& run);
// `ucities` created and filled from the waypoint lines.
void city_table(Run& run);
// Countries from "geo.dbf", blank names dropped, duplicate cities merged.
void countries_and_merge(Run& run);
// `width` and `percrank` of every city.
void width_and_rank(Run& run);
// Map 1 into "ucities.txt".
void map_by_size(Run& run);
// The top set of every group of `core` marked, and "py.txt".
void top_set(Run& run);
// `observed`, `expected`, `percent` and `residual` of every city.
void observed_expected(Run& run);
// Map 2 written into "temp.txt".
void write_residual_map(Run& run);
// The chi-square report on the screen and in "chisq.txt", and the wait.
void chisquare_report(Run& run);
// Map 2 copied from "temp.txt" into "inp_chsq.txt".
void copy_residual_map(Run& run);
// `zscore` of every mapped city.
void z_test(Run& run);
// Map 3 into "temp.txt", "stata.txt", and map 3 copied into "ztest.txt".
void zscore_map(Run& run);
// Every mark of `ucities` cleared; every area closed.
void end_of_run(Run& run);
// After the run was ended early (an abort): every file closed, and no record
// of `core` and `cs1` left marked.
void end_after_abort(Run& run);

// One stage of the run after the start screens: its name and its procedure.
struct Stage {
  const char* name;
  void (*run)(Run&);
};
// The stages after the start screens, in the order of the run, the end of
// the run last: the one list the main procedure and the benchmarks follow.
std::span<const Stage> stages();

// Runs one stage. Memory that the stage cannot have (std::bad_alloc, from
// any of its threads) is shown as the memory error, placed at the stage;
// then the run ends as after "Abort" (RunAborted{2}), whichever choice the
// user made: the stage's work is left half done, and every stage after it
// builds on that work.
void run_stage(Run& run, const Stage& stage);

// The main procedure: the start screens, then every stage of stages(), each
// through run_stage.
void cartavel(Run& run);

// How a run of the program ended: its exit status (0, or 2 and 3 as
// RunAborted gives them) and, for 2 and 3, the error that ended it as the
// box showed it; `out_of_memory` when not even the box could be shown.
struct RunEnd {
  int status = 0;
  platform::ErrorReport error;
  bool out_of_memory = false;
};
// The main procedure and, when it ends early, the end after an abort: every
// file closed and the user's tables left unmarked (end_after_abort). Errors
// met while closing have no box to go to any more; they are passed over and
// never take the place of the error that ended the run.
RunEnd run_to_end(Run& run);

}  // namespace analysis
