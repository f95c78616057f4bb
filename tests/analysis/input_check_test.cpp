// The check of the user's tables at the start of the run, and the end of a
// run past ignored errors, over the reference inputs with `core` or `cs1`
// damaged: "Abort" at the first box leaves every file of the folder as it
// was, the earlier run's outputs included; "Ignore" to the end gives the
// status of a run whose results cannot be trusted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/scratch_dir.h"
#include "support/stage_fixture.h"

namespace {

using platform::ErrorReport;
using platform::RunAborted;
using testing_support::read_file;
using testing_support::test_data;
using testing_support::write_file;

constexpr const char* kInputs[] = {"inp_gps.txt", "core.dbf", "cs1.dbf",
                                   "geo.dbf"};

// Answers every error with "Abort"; records the reports.
class AbortAtOnce : public platform::ErrorHandler {
 public:
  AbortAtOnce() : previous_(platform::current_error_handler()) {
    platform::set_error_handler(this);
  }
  ~AbortAtOnce() override { platform::set_error_handler(previous_); }
  AbortAtOnce(const AbortAtOnce&) = delete;
  AbortAtOnce& operator=(const AbortAtOnce&) = delete;
  void handle(const ErrorReport& report) override {
    reports.push_back(report);
    throw RunAborted{2};
  }
  std::vector<ErrorReport> reports;

 private:
  platform::ErrorHandler* previous_;
};

// A table's header count and record length, from its header.
uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i]))
         << (8 * i);
  return v;
}
size_t u16_at(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

struct Damage {
  const char* file;
  // The damaged table's bytes from the whole one's.
  std::string (*cut)(const std::string& whole);
};

// 11 bytes short of the last record.
std::string cut_eleven_bytes(const std::string& whole) {
  return whole.substr(0, whole.size() - 11);
}
// 90% of the records the header counts, the header as it was.
std::string cut_to_nine_tenths(const std::string& whole) {
  const uint64_t count = u32_at(whole, 4);
  return whole.substr(0, u16_at(whole, 8) + count * 9 / 10 * u16_at(whole, 10));
}

constexpr Damage kDamages[] = {{"cs1.dbf", cut_eleven_bytes},
                               {"core.dbf", cut_to_nine_tenths}};

class InputCheckTest : public testing_support::StageTest {
 protected:
  void put_inputs() const {
    for (const char* name : kInputs) {
      write_file(name,
                 read_file(test_data(
                     std::string("reference/tiny-realistic/input/") + name)));
    }
  }
  // Every file of the folder, by name.
  static std::map<std::string, std::string> folder_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      files[name] = read_file(name);
    }
    return files;
  }
  // The folder holds the same files with the same bytes, each file named
  // where it differs (a whole table's bytes would say little).
  static void expect_same_files(
      const std::map<std::string, std::string>& before,
      const std::map<std::string, std::string>& after) {
    std::vector<std::string> names_before, names_after;
    for (const auto& entry : before) names_before.push_back(entry.first);
    for (const auto& entry : after) names_after.push_back(entry.first);
    ASSERT_EQ(names_after, names_before);
    for (const auto& [name, bytes] : before)
      EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
  }
};

TEST_F(InputCheckTest, AbortAtADamagedInputLeavesEveryFileAsItWas) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.file);
    testing_support::ScratchDir folder;
    put_inputs();
    {
      // An earlier, complete run leaves its outputs in the folder.
      analysis::Run earlier(screen);
      ASSERT_EQ(analysis::run_to_end(earlier).status, 0);
    }
    write_file(d.file, d.cut(read_file(d.file)));
    const auto before = folder_files();
    const auto stamp = std::filesystem::last_write_time(d.file);
    analysis::RunEnd end;
    std::vector<ErrorReport> shown;
    {
      AbortAtOnce abort;
      analysis::Run refused(screen);
      end = analysis::run_to_end(refused);
      shown = abort.reports;
    }
    platform::set_error_handler(&errors);  // closing after the abort left none
    EXPECT_EQ(end.status, 2);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, 21);
    EXPECT_EQ(shown[0].place, analysis::kInputCheckPlace);
    EXPECT_NE(shown[0].description.find(d.file), std::string::npos)
        << shown[0].description;
    expect_same_files(before, folder_files());
    EXPECT_EQ(std::filesystem::last_write_time(d.file), stamp);
    errors.reports.clear();
  }
}

TEST_F(InputCheckTest, RunIgnoredToItsEndPastADamagedInputEndsWithStatusSix) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.file);
    testing_support::ScratchDir folder;
    put_inputs();
    write_file(d.file, d.cut(read_file(d.file)));
    analysis::Run ignored(screen);
    const analysis::RunEnd end = analysis::run_to_end(ignored);
    EXPECT_EQ(end.status, analysis::kIgnoredErrorsStatus);
    EXPECT_EQ(end.ignored.count, static_cast<int>(errors.reports.size()));
    // The first box, at the check, and the stage's own box for the table.
    ASSERT_GE(errors.reports.size(), 2u);
    EXPECT_EQ(end.ignored.first.code, 21);
    EXPECT_EQ(end.ignored.first.place, analysis::kInputCheckPlace);
    EXPECT_EQ(end.ignored.first.description, errors.reports[0].description);
    errors.reports.clear();
  }
}

TEST_F(InputCheckTest, WholeInputsGiveACompleteRunWithStatusZero) {
  put_inputs();
  const analysis::RunEnd end = analysis::run_to_end(run);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.ignored.count, 0);
  EXPECT_TRUE(raised_nothing());
}

// A missing table is no damage: it is met at its stage, as it always was.
TEST_F(InputCheckTest, MissingInputIsLeftToItsStage) {
  for (const char* missing : {"core.dbf", "cs1.dbf"}) {
    SCOPED_TRACE(missing);
    testing_support::ScratchDir folder;
    put_inputs();
    std::filesystem::remove(missing);
    analysis::Run without(screen);
    analysis::cartavel(without);
    ASSERT_FALSE(errors.reports.empty());
    for (const ErrorReport& r : errors.reports)
      EXPECT_NE(r.place, analysis::kInputCheckPlace) << r.description;
    errors.reports.clear();
  }
}

}  // namespace
