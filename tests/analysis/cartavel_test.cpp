// The main procedure's hold on a stage that runs out of memory: the memory
// error, placed at the stage, and the end of the run whatever the user
// chose, also when the memory ran out on one of the stage's threads or in
// the table layer, which raises the error itself.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "analysis/stages.h"
#include "platform/error_codes.h"
#include "platform/parallel.h"
#include "platform/work_area.h"
#include "support/failing_file_system.h"
#include "support/scratch_dir.h"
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
  platform::ScopedPlace place("CARTAVEL", "z-test");
  platform::WorkArea& area = run.db.select(1);
  area.create("grown", {{"text", 'C', 10, 0}});
  g_files->fail(testing_support::FailingFileSystem::Fault::kMapMemory,
                "grown.dbf");
  for (int k = 0; k < 1 << 15; ++k) area.append_blank();
}

TEST_F(MainProcedureTest, MemoryFailureIsTheMemoryErrorAndEndsTheRun) {
  const Stage kStages[] = {{"top_set", "top set", out_of_memory},
                           {"observed_expected", "observed and expected counts",
                            out_of_memory_on_a_thread},
                           {"z_test", "z-test", table_without_memory_to_grow}};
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
    EXPECT_EQ(report.place, stage.place);
    errors.reports.clear();
  }
  platform::set_thread_count(0);
  run.db.close_all();
  g_files = nullptr;
}

// The memory error of a stage names the place its other errors name: run on
// a folder without inputs, every stage that raises an error at all raises
// it at the place the stage table gives it.
TEST_F(MainProcedureTest, EveryStageRaisesItsErrorsAtItsPlaceInTheTable) {
  int stages_that_raised = 0;
  for (const Stage& stage : stages()) {
    SCOPED_TRACE(stage.name);
    analysis::Run empty(screen);
    stage.run(empty);
    stages_that_raised += errors.reports.empty() ? 0 : 1;
    for (const platform::ErrorReport& report : errors.reports)
      EXPECT_EQ(report.place, stage.place) << report.description;
    errors.reports.clear();
    empty.db.close_all();
  }
  EXPECT_GE(stages_that_raised, 8);
}

// A run that reaches its end after ignored errors ends with status 6 and
// keeps the first of them; one that ends at an error keeps that error's
// status and error, whatever was ignored before it. `answers` are given to
// the errors in turn ('I' for "Ignore", 'A' for "Abort"); the inputs are
// missing but for a "geo.dbf" that is no table, so that the run goes past
// the question and every stage reading them raises.
class Answers : public platform::ErrorHandler {
 public:
  explicit Answers(std::string answers)
      : previous_(platform::current_error_handler()),
        answers_(std::move(answers)) {
    platform::set_error_handler(this);
  }
  ~Answers() override { platform::set_error_handler(previous_); }
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;
  void handle(const platform::ErrorReport& report) override {
    reports.push_back(report);
    const size_t k = reports.size() - 1;
    if (k < answers_.size() && answers_[k] == 'A')
      throw platform::RunAborted{2};
  }
  std::vector<platform::ErrorReport> reports;

 private:
  platform::ErrorHandler* previous_;
  std::string answers_;
};

TEST_F(MainProcedureTest, RunPastIgnoredErrorsEndsWithItsOwnStatus) {
  struct Case {
    const char* answers;
    int status;
  };
  const Case kCases[] = {{"", kIgnoredErrorsStatus}, {"A", 2}, {"IIA", 2}};
  testing_support::write_file("geo.dbf", "");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answers);
    analysis::Run ended(screen);
    RunEnd end;
    std::vector<platform::ErrorReport> shown;
    {
      Answers answers(c.answers);
      end = run_to_end(ended);
      shown = answers.reports;
    }
    platform::set_error_handler(&errors);  // closing after an abort left none
    const std::string given = c.answers;
    // Aborted at the last answer, or every error (more than one) ignored.
    if (c.status == 2) {
      ASSERT_EQ(shown.size(), given.size());
    } else {
      ASSERT_GE(shown.size(), 2u);
    }
    EXPECT_EQ(end.status, c.status);
    const size_t ignored = c.status == 2 ? given.size() - 1 : shown.size();
    EXPECT_EQ(end.ignored.count, static_cast<int>(ignored));
    if (ignored > 0) {
      EXPECT_EQ(end.ignored.first.code, shown[0].code);
      EXPECT_EQ(end.ignored.first.description, shown[0].description);
      EXPECT_EQ(end.ignored.first.place, shown[0].place);
    }
    if (c.status == 2) {
      EXPECT_EQ(end.error.code, shown[ignored].code);
      EXPECT_EQ(end.error.place, shown[ignored].place);
    }
    errors.reports.clear();
  }
}

TEST_F(MainProcedureTest, RunWithNoIgnoredErrorEndsWithStatusZero) {
  // The end after the question about "geo.dbf", whose answer stays "N":
  // not an error.
  RunEnd end = run_to_end(run);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.ignored.count, 0);
}

TEST_F(MainProcedureTest, IgnoredErrorsLineCountsThemAndShowsTheFirst) {
  platform::IgnoredErrors ignored;
  ignored.first.kind = platform::ErrorKind::kRuntime;
  ignored.first.code = 21;
  ignored.first.description = "cs1.dbf: cut short;at record 9";
  ignored.first.procedure = "CARTAVEL";
  ignored.first.place = "check of the input tables";
  ignored.count = 1;
  EXPECT_EQ(ignored_errors_line(ignored),
            "1 error was ignored: Run-time error 21: cs1.dbf: cut short; at "
            "record 9 (CARTAVEL, check of the input tables); the results "
            "cannot be trusted");
  ignored.count = 193;
  EXPECT_EQ(ignored_errors_line(ignored),
            "193 errors were ignored, the first: Run-time error 21: cs1.dbf: "
            "cut short; at record 9 (CARTAVEL, check of the input tables); "
            "the results cannot be trusted");
}

}  // namespace
}  // namespace analysis
