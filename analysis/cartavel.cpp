// The main procedure: the run from the start screens to its end, one stage
// after another. Nothing loops back to an earlier stage.
#include "analysis/stages.h"
#include "platform/error.h"

namespace analysis {

std::span<const Stage> stages() {
  static constexpr Stage kStages[] = {
      {"waypoint_import", waypoint_import},
      {"city_table", city_table},
      {"countries_and_merge", countries_and_merge},
      {"width_and_rank", width_and_rank},
      {"map_by_size", map_by_size},
      {"top_set", top_set},
      {"observed_expected", observed_expected},
      {"write_residual_map", write_residual_map},
      {"chisquare_report", chisquare_report},
      {"copy_residual_map", copy_residual_map},
      {"z_test", z_test},
      {"zscore_map", zscore_map},
      {"end_of_run", end_of_run},
  };
  return kStages;
}

void cartavel(Run& run) {
  if (!start_screens(run)) {
    // The end after the question: nothing was opened or written.
    run.db.close_all();
    return;
  }
  for (const Stage& stage : stages()) stage.run(run);
}

}  // namespace analysis
