// The main procedure: the run from the start screens to its end, one stage
// after another. Nothing loops back to an earlier stage.
#include <new>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/error_codes.h"

namespace analysis {
namespace {

// Calls `work`; a memory failure in it becomes the memory error of the
// stage `name` and ends the run.
template <typename Work>
auto with_memory_error(const char* name, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  }
  {
    platform::ScopedPlace place("CARTAVEL", name);
    platform::raise_memory_error();
  }
  throw platform::RunAborted{2};
}

}  // namespace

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

void run_stage(Run& run, const Stage& stage) {
  with_memory_error(stage.name, [&] { stage.run(run); });
}

void cartavel(Run& run) {
  if (!with_memory_error("start_screens", [&] { return start_screens(run); })) {
    // The end after the question: nothing was opened or written.
    run.db.close_all();
    return;
  }
  for (const Stage& stage : stages()) run_stage(run, stage);
}

namespace {

// Closes the files after an abort and leaves the user's tables unmarked.
// Errors met meanwhile are recorded and passed over, and so is a lack of
// memory.
void close_after_abort(Run& run) {
  platform::set_error_handler(nullptr);
  try {
    end_after_abort(run);
  } catch (const platform::RunAborted&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

RunEnd run_to_end(Run& run) {
  RunEnd end;
  try {
    cartavel(run);
  } catch (const platform::RunAborted& aborted) {
    end.status = aborted.status;
    end.error = platform::last_error();
    close_after_abort(run);
  } catch (const std::bad_alloc&) {
    // Not even the error box could be shown: ended as after "Abort".
    end.status = 2;
    end.out_of_memory = true;
    close_after_abort(run);
  }
  return end;
}

}  // namespace analysis
