// The main procedure's hold on a stage that runs out of memory: the memory
// error, placed at the stage, and the end of the run whatever the user
// chose, also when the memory ran out on one of the stage's threads or in
// the table layer, which raises the error itself.
#include <new>

#include "analysis/stages.h"
#include "platform/error_codes.h"
#include "platform/parallel.h"
#include "platform/work_area.h"
#include "support/failing_file_system.h"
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

// The file system of the test, which the stage below tells to fail.
testing_support::FailingFileSystem* g_files = nullptr;

// Appends record after record to a table whose mapping finds no memory to
// grow: each append past the room it has would raise the error again.
void table_without_memory_to_grow(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "z_test");
  platform::WorkArea& area = run.db.select(1);
  area.create("grown", {{"text", 'C', 10, 0}});
  g_files->fail(testing_support::FailingFileSystem::Fault::kMapMemory,
                "grown.dbf");
  for (int k = 0; k < 1 << 15; ++k) area.append_blank();
}

TEST_F(MainProcedureTest, MemoryFailureIsTheMemoryErrorAndEndsTheRun) {
  const Stage kStages[] = {{"top_set", out_of_memory},
                           {"observed_expected", out_of_memory_on_a_thread},
                           {"z_test", table_without_memory_to_grow}};
  platform::set_thread_count(4);
  testing_support::FailingFileSystem files;
  g_files = &files;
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
  run.db.close_all();
  g_files = nullptr;
}

}  // namespace
}  // namespace analysis
