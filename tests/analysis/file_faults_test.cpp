// The whole run over the reference inputs with one file of the file system
// failing: each case names a file and a fault, the error box is answered
// "Abort" (the run ends) or "Ignore" (the run goes on), and the test checks
// what the user is left with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/failing_file_system.h"
#include "support/maps_tables.h"
#include "support/scratch_dir.h"
#include "support/stage_fixture.h"

namespace {

using platform::ErrorKind;
using platform::ErrorReport;
using platform::RunAborted;
using testing_support::FailingFileSystem;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::test_data;
using testing_support::write_file;
using Fault = FailingFileSystem::Fault;

constexpr const char* kInputs[] = {"inp_gps.txt", "core.dbf", "cs1.dbf",
                                   "geo.dbf"};

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::kCreate:
      return "create";
    case Fault::kWrite:
      return "write";
    case Fault::kReserve:
      return "reserve";
    case Fault::kWriteAccess:
      return "write access";
    case Fault::kWriteAt:
      return "positional write";
    case Fault::kMapMemory:
      return "map memory";
  }
  return "?";
}

// Answers the first error of `code` with "Abort"; records every report.
class AbortAt : public platform::ErrorHandler {
 public:
  explicit AbortAt(int code)
      : previous_(platform::current_error_handler()), code_(code) {
    platform::set_error_handler(this);
  }
  ~AbortAt() override { platform::set_error_handler(previous_); }
  AbortAt(const AbortAt&) = delete;
  AbortAt& operator=(const AbortAt&) = delete;
  void handle(const ErrorReport& report) override {
    codes.push_back(report.code);
    if (report.code == code_) throw RunAborted{2};
  }
  std::vector<int> codes;  // of every error raised

 private:
  platform::ErrorHandler* previous_;
  int code_;
};

class FileFaultTest : public testing_support::StageTest {
 protected:
  // The reference inputs, by name.
  std::vector<std::pair<std::string, std::string>> inputs_;

  FileFaultTest() {
    for (const char* name : kInputs) {
      inputs_.emplace_back(
          name, read_file(test_data(
                    std::string("reference/tiny-realistic/input/") + name)));
    }
  }

  void put_inputs() const {
    for (const auto& [name, bytes] : inputs_) write_file(name, bytes);
  }
  const std::string& input(const std::string& name) const {
    for (const auto& entry : inputs_) {
      if (entry.first == name) return entry.second;
    }
    throw std::runtime_error("no input " + name);
  }

  // Has `files` note every write of a mark into `core` or `cs1`: a '*' at a
  // deletion byte of a positional write, or any write at the current
  // position (the run never makes these files).
  void watch_input_marks(FailingFileSystem& files) {
    files.watch_writes([this](const std::string& name, int64_t offset,
                              std::string_view bytes) {
      if (name != "core.dbf" && name != "cs1.dbf") return;
      const std::string& before = input(name);
      const auto header =
          static_cast<int64_t>(static_cast<unsigned char>(before[8]) |
                               static_cast<unsigned char>(before[9]) << 8);
      const auto length =
          static_cast<int64_t>(static_cast<unsigned char>(before[10]) |
                               static_cast<unsigned char>(before[11]) << 8);
      if (offset < 0) {
        marks_written_.push_back(name + " at its position");
        return;
      }
      for (size_t i = 0; i < bytes.size(); ++i) {
        const int64_t at = offset + static_cast<int64_t>(i);
        if (at >= header && (at - header) % length == 0 && bytes[i] == '*')
          marks_written_.push_back(name + " at " + std::to_string(at));
      }
    });
  }
  std::vector<std::string> marks_written_;
};

struct AbortCase {
  const char* file;
  Fault fault;
  int code;  // the error answered with "Abort"
  // The stage from which on the fault holds; the whole run when null.
  const char* from_stage = nullptr;
};

// Faults met while the run holds marks in `core` or `cs1`, on each way a
// table reaches its file.
constexpr AbortCase kAbortCases[] = {
    {"top.dbf", Fault::kCreate, 101},
    {"nr.idx", Fault::kCreate, 101},
    {"top.dbf", Fault::kReserve, 104},
    {"temp.dbf", Fault::kReserve, 104},
    {"tc.idx", Fault::kWrite, 104},
    {"py.txt", Fault::kWrite, 104},
    {"top.dbf", Fault::kWrite, 104},  // a new table's header
    // Records appended at once, and blank records appended one by one.
    {"top.dbf", Fault::kWriteAt, 104},
    {"temp.dbf", Fault::kWriteAt, 104},
    // Fields stored into records, and the marks and header rewritten.
    {"ucities.dbf", Fault::kWrite, 104, "observed_expected"},
    {"top.dbf", Fault::kWriteAt, 104, "observed_expected"},
    // The user's tables themselves: their headers rewritten.
    {"core.dbf", Fault::kWrite, 104},
    {"cs1.dbf", Fault::kWrite, 104},
    // A table whose mapping finds no memory: the memory error.
    {"top.dbf", Fault::kMapMemory, 5300},
};

TEST_F(FileFaultTest, AbortLeavesTheInputTablesUnmarked) {
  for (const AbortCase& c : kAbortCases) {
    SCOPED_TRACE(std::string(c.file) + ", " + fault_name(c.fault) + ", from " +
                 (c.from_stage != nullptr ? c.from_stage : "the start"));
    ScratchDir folder;
    put_inputs();
    marks_written_.clear();
    std::vector<int> codes;
    {
      FailingFileSystem files;
      watch_input_marks(files);
      if (c.from_stage == nullptr) files.fail(c.fault, c.file);
      analysis::Run aborted(screen);
      {
        AbortAt abort(c.code);
        EXPECT_THROW(
            {
              ASSERT_TRUE(analysis::start_screens(aborted));
              for (const analysis::Stage& stage : analysis::stages()) {
                if (c.from_stage != nullptr &&
                    std::string(c.from_stage) == stage.name) {
                  files.fail(c.fault, c.file);
                }
                stage.run(aborted);
              }
            },
            RunAborted);
        codes = abort.codes;
      }
      analysis::end_after_abort(aborted);
    }
    // The disk still fails while the files close after the abort: those
    // errors are recorded and passed over.
    for (const ErrorReport& r : errors.reports) EXPECT_EQ(r.code, 104);
    errors.reports.clear();
    // The box was shown for the fault, and for nothing before it.
    EXPECT_EQ(codes, std::vector<int>{c.code});
    EXPECT_EQ(marks_written_, std::vector<std::string>{});
    maps_test::expect_only_marks_changed(input("core.dbf"),
                                         read_file("core.dbf"));
    maps_test::expect_only_marks_changed(input("cs1.dbf"),
                                         read_file("cs1.dbf"));
  }
}

// On a disk that fails every record write of the city table, closing after the
// abort meets the write error again; the run still ends with the error the
// user abandoned it at, which the end line shows.
TEST_F(FileFaultTest, RunEndsWithTheErrorItWasAbandonedAt) {
  ScratchDir folder;
  put_inputs();
  FailingFileSystem files;
  files.fail(Fault::kWriteAt, "ucities.dbf");
  analysis::Run aborted(screen);
  analysis::RunEnd end;
  {
    AbortAt abort(104);
    end = analysis::run_to_end(aborted);
  }
  EXPECT_EQ(end.status, 2);
  EXPECT_FALSE(end.out_of_memory);
  EXPECT_EQ(end.error.code, 104);
  // Where the first record write failed: the records of the city table
  // wait in memory until the table writes them.
  EXPECT_EQ(end.error.place, "countries and merging");
  // Closing did meet the error again.
  EXPECT_EQ(platform::last_error().place, "end after an abort");
  errors.reports.clear();
}

TEST_F(FileFaultTest, RunWritesNoMarkIntoTheInputTables) {
  {
    FailingFileSystem files;
    watch_input_marks(files);
    put_inputs();
    analysis::cartavel(run);
  }
  EXPECT_TRUE(errors.reports.empty());
  EXPECT_EQ(marks_written_, std::vector<std::string>{});
  maps_test::expect_only_marks_changed(input("core.dbf"),
                                       read_file("core.dbf"));
  maps_test::expect_only_marks_changed(input("cs1.dbf"), read_file("cs1.dbf"));
}

TEST_F(FileFaultTest, EndAfterAbortWritesNothingWhereNoMarkStands) {
  put_inputs();
  const auto stamp = [](const char* name) {
    return std::filesystem::last_write_time(name);
  };
  const auto core_time = stamp("core.dbf");
  const auto cs1_time = stamp("cs1.dbf");
  analysis::end_after_abort(run);
  EXPECT_EQ(read_file("core.dbf"), input("core.dbf"));
  EXPECT_EQ(read_file("cs1.dbf"), input("cs1.dbf"));
  EXPECT_EQ(stamp("core.dbf"), core_time);
  EXPECT_EQ(stamp("cs1.dbf"), cs1_time);
}

struct OutputCase {
  const char* file;
  Fault fault;
  int code;
  const char* description;
};

// Files the run makes, each failing as it is created or written.
constexpr OutputCase kOutputCases[] = {
    {"inp2.txt", Fault::kCreate, 101, "file 'inp2.txt'"},
    {"temp.txt", Fault::kCreate, 101, "file 'temp.txt'"},
    {"ucities.txt", Fault::kCreate, 101, "file 'ucities.txt'"},
    {"inp_chsq.txt", Fault::kCreate, 101, "file 'inp_chsq.txt'"},
    {"ztest.txt", Fault::kCreate, 101, "file 'ztest.txt'"},
    {"stata.txt", Fault::kCreate, 101, "file 'stata.txt'"},
    {"lines.dbf", Fault::kCreate, 101, "file 'lines.dbf'"},
    {"ucities.dbf", Fault::kCreate, 101, "file 'ucities.dbf'"},
    {"city.idx", Fault::kCreate, 101, "file 'city.idx'"},
    {"inp2.txt", Fault::kWrite, 104, "Write error;file 'inp2.txt'"},
    {"chisq.txt", Fault::kWrite, 104, "Write error;file 'chisq.txt'"},
    {"ucities.txt", Fault::kWrite, 104, "Write error;file 'ucities.txt'"},
    {"temp.dbf", Fault::kWrite, 104, "Write error;file 'temp.dbf'"},
    {"desc.idx", Fault::kWrite, 104, "Write error;file 'desc.idx'"},
    {"ucities.dbf", Fault::kReserve, 104, "Write error;file 'ucities.dbf'"},
};

// A waypoint line that no input holds: found in any file the run wrote, it
// shows that a stale file was read as the run's own.
constexpr const char* kStale = "W,1.0,2.0,Stalecity,number = 999,,,\n";

TEST_F(FileFaultTest, FailedOutputIsReportedAndTheRunGoesOnWithoutIt) {
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(std::string(c.file) + ", " + fault_name(c.fault));
    ScratchDir folder;
    put_inputs();
    write_file(c.file, kStale);  // left by an earlier run
    platform::ErrorLog log;
    {
      FailingFileSystem files;
      files.fail(c.fault, c.file);
      analysis::Run ignored(screen);
      analysis::cartavel(ignored);  // every error answered "Ignore"
    }
    bool reported = false;
    for (const ErrorReport& r : log.reports) {
      reported |= r.kind == ErrorKind::kIO && r.code == c.code &&
                  r.description == c.description;
      if (c.fault == Fault::kCreate) {
        EXPECT_NE(r.code, 21) << "a stale table was opened: " << r.description;
      }
    }
    EXPECT_TRUE(reported);
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (name == c.file && c.fault == Fault::kCreate)
        continue;  // stands as it stood
      EXPECT_EQ(read_file(name).find("Stalecity"), std::string::npos) << name;
    }
    if (c.fault == Fault::kCreate) {
      EXPECT_EQ(read_file(c.file), kStale);
    }
    maps_test::expect_only_marks_changed(input("core.dbf"),
                                         read_file("core.dbf"));
    maps_test::expect_only_marks_changed(input("cs1.dbf"),
                                         read_file("cs1.dbf"));
  }
}

constexpr const char* kTextOutputs[] = {"ucities.txt", "inp_chsq.txt",
                                        "ztest.txt",   "py.txt",
                                        "chisq.txt",   "stata.txt"};

TEST_F(FileFaultTest, CountryTableThatMayOnlyBeReadGivesTheSameRun) {
  std::vector<std::string> expected;
  {
    ScratchDir folder;
    put_inputs();
    analysis::cartavel(run);
    for (const char* name : kTextOutputs) expected.push_back(read_file(name));
  }
  ScratchDir folder;
  put_inputs();
  {
    FailingFileSystem files;
    files.fail(Fault::kWriteAccess, "geo.dbf");
    analysis::Run read_only(screen);
    analysis::cartavel(read_only);
  }
  EXPECT_TRUE(errors.reports.empty());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read_file(kTextOutputs[i]), expected[i]) << kTextOutputs[i];
  }
  EXPECT_EQ(read_file("geo.dbf"), input("geo.dbf"));
}

}  // namespace
