// The stages of the run, in the order the main procedure calls them. Each
// works on the tables in the work areas of `run`, on its variables and on
// files, and leaves its tables open for the next stage.
#pragma once

#include <span>
#include <string>

#include "analysis/run.h"
#include "platform/error.h"

namespace analysis {

// The places the errors of the start screens and of the input check name.
inline constexpr const char* kStartScreensPlace = "start screens";
inline constexpr const char* kInputCheckPlace = "check of the input tables";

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
// `core` and `cs1` opened as their stages open them, and closed again
// unread: a damaged table is refused before the run replaces any file. A
// missing one is left to its stage.
void input_check(Run& run);
// Every mark of `ucities` cleared; every area closed.
void end_of_run(Run& run);
// After the run was ended early (an abort): every file closed, and no record
// of `core` and `cs1` left marked.
void end_after_abort(Run& run);

// One stage of the run after the start screens: its name, the place its
// errors name (as the stage's own ScopedPlace does), and its procedure.
struct Stage {
  const char* name;
  const char* place;
  void (*run)(Run&);
};
// The stages after the start screens, in the order of the run, the end of
// the run last: the one list the main procedure and the benchmarks follow.
std::span<const Stage> stages();

// Runs one stage. Memory that the stage cannot have (std::bad_alloc, from
// any of its threads) is shown as the memory error, placed at the stage's
// place;
// then the run ends as after "Abort" (RunAborted{2}), whichever choice the
// user made: the stage's work is left half done, and every stage after it
// builds on that work.
void run_stage(Run& run, const Stage& stage);

// The main procedure: the start screens, then every stage of stages(), each
// through run_stage.
void cartavel(Run& run);

// The status of a run that reached its end after the user had chosen
// "Ignore" at one or more errors: its results cannot be trusted.
inline constexpr int kIgnoredErrorsStatus = 6;

// How a run of the program ended: its exit status (0; 2 and 3 as RunAborted
// gives them; 6 when it reached its end past ignored errors) and, for 2 and
// 3, the error that ended it as the box showed it; `out_of_memory` when not
// even the box could be shown. `ignored` counts the errors the user chose to
// ignore, and keeps the first.
struct RunEnd {
  int status = 0;
  platform::ErrorReport error;
  bool out_of_memory = false;
  platform::IgnoredErrors ignored;
};
// The main procedure and, when it ends early, the end after an abort: every
// file closed and the user's tables left unmarked (end_after_abort). Errors
// met while closing have no box to go to any more; they are passed over and
// never take the place of the error that ended the run.
RunEnd run_to_end(Run& run);

// The end line of a run that ended with status 6: how many errors were
// ignored, the first as its box showed it, and that the results cannot be
// trusted.
std::string ignored_errors_line(const platform::IgnoredErrors& ignored);

}  // namespace analysis
