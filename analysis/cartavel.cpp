// The main procedure: the run from the start screens to its end, one stage
// after another. Nothing loops back to an earlier stage.
#include <new>
#include <string>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/error_box.h"
#include "platform/error_codes.h"

namespace analysis {
namespace {

// Calls `work`; a memory failure in it becomes the memory error placed at
// `place` and ends the run.
template <typename Work>
auto with_memory_error(const char* place_text, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  }
  {
    platform::ScopedPlace place("CARTAVEL", place_text);
    platform::raise_memory_error();
  }
  throw platform::RunAborted{2};
}

}  // namespace

std::span<const Stage> stages() {
  static constexpr Stage kStages[] = {
      {"input_check", kInputCheckPlace, input_check},
      {"waypoint_import", "waypoint import", waypoint_import},
      {"city_table", "city table", city_table},
      {"countries_and_merge", "countries and merging", countries_and_merge},
      {"width_and_rank", "width and rank", width_and_rank},
      {"map_by_size", "map of cities by size", map_by_size},
      {"top_set", "top set", top_set},
      {"observed_expected", "observed and expected counts", observed_expected},
      {"write_residual_map", "map of residuals", write_residual_map},
      {"chisquare_report", "chi-square report", chisquare_report},
      {"copy_residual_map", "copy of the map of residuals", copy_residual_map},
      {"z_test", "z-test", z_test},
      {"zscore_map", "map of z-scores", zscore_map},
      {"end_of_run", "end of the run", end_of_run},
  };
  return kStages;
}

void run_stage(Run& run, const Stage& stage) {
  with_memory_error(stage.place, [&] { stage.run(run); });
}

void cartavel(Run& run) {
  if (!with_memory_error(kStartScreensPlace,
                         [&] { return start_screens(run); })) {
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
  // Errors passed over before the run are none of its own.
  platform::take_ignored_errors();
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
  end.ignored = platform::take_ignored_errors();
  // An end by an error keeps its status, whatever was ignored before it.
  if (end.status == 0 && end.ignored.count > 0)
    end.status = kIgnoredErrorsStatus;
  return end;
}

std::string ignored_errors_line(const platform::IgnoredErrors& ignored) {
  const std::string first = platform::ErrorBox::one_line(ignored.first);
  const std::string trust = "; the results cannot be trusted";
  if (ignored.count == 1) return "1 error was ignored: " + first + trust;
  return std::to_string(ignored.count) +
         " errors were ignored, the first: " + first + trust;
}

}  // namespace analysis
