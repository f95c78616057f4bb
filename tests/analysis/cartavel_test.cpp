// The main procedure's hold on a stage that runs out of memory: the memory
// error, placed at the stage, and the end of the run whatever the user
// chose, also when the memory ran out on one of the stage's threads.
#include <new>

#include "analysis/stages.h"
#include "platform/error_codes.h"
#include "platform/parallel.h"
#include "support/stage_fixture.h"

namespace analysis {
namespace {

class MainProcedureTest : public testing_support::StageTest {};

void out_of_memory(Run&) { throw std::bad_alloc(); }

void out_of_memory_on_a_thread(Run&) {
  platform::run_parts(64, [](size_t part) {
    if (part == 40) throw std::bad_alloc();
  });
}

TEST_F(MainProcedureTest, MemoryFailureIsTheMemoryErrorAndEndsTheRun) {
  const Stage kStages[] = {{"top_set", out_of_memory},
                           {"observed_expected", out_of_memory_on_a_thread}};
  platform::set_thread_count(4);
  for (const Stage& stage : kStages) {
    SCOPED_TRACE(stage.name);
    // The log goes on as "Ignore" does; the run ends all the same.
    try {
      run_stage(run, stage);
      ADD_FAILURE() << "the run went on";
    } catch (const platform::RunAborted& aborted) {
      EXPECT_EQ(aborted.status, 2);
    }
    ASSERT_EQ(errors.reports.size(), 1u);
    const platform::ErrorReport& report = errors.reports[0];
    EXPECT_EQ(report.kind, platform::ErrorKind::kRuntime);
    EXPECT_EQ(report.code, platform::kMemoryErrorCode);
    EXPECT_EQ(report.description, platform::kMemoryErrorText);
    EXPECT_EQ(report.place, stage.name);
    errors.reports.clear();
  }
  platform::set_thread_count(0);
}

}  // namespace
}  // namespace analysis
