// A table reads the deletion bytes its file holds only when it needs them,
// or takes them from an index build's pass. Whatever the order, the files it
// leaves and the marks it reports must be those of a table that read them
// first: every sequence here runs twice, once with the marks read at once
// (by asking for one), and the two sets of files must be equal byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/error_codes.h"
#include "platform/work_area.h"
#include "support/error_checks.h"
#include "support/failing_file_system.h"
#include "support/scratch_dir.h"

namespace platform {
namespace {

using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// Five records; records 2 and 4 carry a mark in the file.
std::string marked_table() {
  ErrorLog errors;
  Database db;
  WorkArea& a = db.select(1);
  a.create("seed", {{"name", 'C', 6, 0}, {"n", 'N', 4, 0}});
  const std::vector<std::pair<std::string, double>> rows = {
      {"pear", 3}, {"apple", 1}, {"fig", 2}, {"apple", 5}, {"kiwi", 1}};
  for (const auto& [name, n] : rows) {
    a.append_blank();
    a.put("name", Value(name));
    a.put("n", Value::integer(static_cast<int64_t>(n)));
  }
  for (int k : {2, 4}) {
    a.go_to(k);
    a.mark();
  }
  a.close();
  return read_file("seed.dbf");
}

struct Outcome {
  std::string table;
  std::string index;
  std::string marks;  // deleted() of records 1..5 at the end, as '*' or ' '
  size_t errors = 0;
};

Outcome run(const std::string& bytes, bool read_marks_first,
            const std::function<void(Database&, WorkArea&)>& steps) {
  write_file("t.dbf", bytes);
  ErrorLog errors;
  Outcome out;
  {
    Database db;
    WorkArea& a = db.select(1);
    a.use("t");
    if (read_marks_first) {
      a.go_to(1);
      (void)a.deleted();
    }
    steps(db, a);
    for (int k = 1; k <= 5; ++k) {
      a.go_to(k);
      out.marks += a.deleted() ? '*' : ' ';
    }
  }
  out.table = read_file("t.dbf");
  if (testing_support::exists("t.idx")) out.index = read_file("t.idx");
  out.errors = errors.reports.size();
  return out;
}

TEST(StoredMarksTest, LateReadMarksLeaveTheSameFiles) {
  ScratchDir dir;
  const std::string bytes = marked_table();
  const IndexKey by_n{"n", {"n"}, false};
  const IndexKey by_name{"name", {"name"}, false};
  struct Case {
    const char* name;
    std::function<void(Database&, WorkArea&)> steps;
  };
  const std::vector<Case> cases = {
      {"recall, numeric index",
       [&](Database&, WorkArea& a) {
         a.recall_all();
         a.index_on("t", by_n);
       }},
      {"recall, character index",
       [&](Database&, WorkArea& a) {
         a.recall_all();
         a.index_on("t", by_name);
       }},
      {"index, then marks read and set",
       [&](Database&, WorkArea& a) {
         a.index_on("t", by_n);
         a.go_to(3);
         if (!a.deleted()) a.mark();
       }},
      {"recall, key that fails",
       [&](Database&, WorkArea& a) {
         a.recall_all();
         a.index_on("t", IndexKey{"nofield", {"nofield"}, false});
       }},
      {"recall, mark, index, pack",
       [&](Database&, WorkArea& a) {
         a.recall_all();
         a.go_to(5);
         a.mark();
         a.index_on("t", by_name);
         a.pack();
       }},
      {"recall through a unique index",
       [&](Database& db, WorkArea& a) {
         db.unique = true;
         a.index_on("t", by_name);
         db.unique = false;
         a.recall_all();
       }},
      {"copy of the marked records after a recall and a mark",
       [&](Database&, WorkArea& a) {
         a.recall_all();
         a.index_on("t", by_n);
         a.go_to(1);
         a.mark();
         const Condition marked{[&a] { return a.deleted(); }, "deleted()"};
         a.copy_to("c", &marked);
       }},
      {"nothing but close", [](Database&, WorkArea&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome late = run(bytes, false, c.steps);
    const std::string copy_late =
        testing_support::exists("c.dbf") ? read_file("c.dbf") : std::string();
    const Outcome early = run(bytes, true, c.steps);
    const std::string copy_early =
        testing_support::exists("c.dbf") ? read_file("c.dbf") : std::string();
    EXPECT_EQ(late.table, early.table);
    EXPECT_EQ(late.index, early.index);
    EXPECT_EQ(late.marks, early.marks);
    EXPECT_EQ(late.errors, early.errors);
    EXPECT_EQ(copy_late, copy_early);
  }
}

TEST(StoredMarksTest, MarksInTheFileAreSeenAndClearedOnlyWhereTheyDiffer) {
  ScratchDir dir;
  const std::string bytes = marked_table();
  const size_t header =
      static_cast<unsigned char>(bytes[8]) |
      static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  const size_t length =
      static_cast<unsigned char>(bytes[10]) |
      static_cast<size_t>(static_cast<unsigned char>(bytes[11])) << 8;
  // Read through an index build, then cleared by a recall and stored.
  Outcome kept = run(bytes, false, [](Database&, WorkArea& a) {
    a.index_on("t", IndexKey{"n", {"n"}, false});
    for (int k = 1; k <= 5; ++k) {
      a.go_to(k);
      EXPECT_EQ(a.deleted(), k == 2 || k == 4) << k;
    }
    a.recall_all();
  });
  EXPECT_EQ(kept.marks, "     ");
  for (size_t k = 0; k < 5; ++k)
    EXPECT_EQ(kept.table[header + k * length], ' ') << k;
  EXPECT_EQ(kept.errors, 0u);
}

// Clearing the marks a file held before the run, as the run does for its
// input tables (all recalled, then an index build reads the file's bytes):
// a write that fails there is the write error, and the marks it could not
// clear are written again at the next chance, here the close.
TEST(MarksInMemoryTest,
     OldMarksThatCannotBeClearedAreTheWriteErrorUntilWritten) {
  ScratchDir folder;
  const std::string seed = marked_table();
  write_file("t.dbf", seed);
  const size_t header = static_cast<unsigned char>(seed[8]) |
                        static_cast<unsigned char>(seed[9]) << 8;
  const size_t length = static_cast<unsigned char>(seed[10]) |
                        static_cast<unsigned char>(seed[11]) << 8;
  auto marks_in_file = [&] {
    const std::string bytes = read_file("t.dbf");
    std::string marks;
    for (size_t k = 0; k < 5; ++k) marks += bytes[header + k * length];
    return marks;
  };
  ErrorLog errors;
  Database db;
  db.marks_in_memory = {"T"};
  WorkArea& a = db.select(1);
  {
    testing_support::FailingFileSystem full;
    full.fail(testing_support::FailingFileSystem::Fault::kWriteAt, "t.dbf");
    a.use("t");
    a.recall_all();
    a.index_on("n", IndexKey{"n", {"n"}, false});
    EXPECT_TRUE(testing_support::starts_with_error(
        errors, {ErrorKind::kIO, kWriteErrorCode,
                 testing_support::write_error("t.dbf")}));
    EXPECT_EQ(marks_in_file(), " * * ");
  }
  // Room again: the close writes what is left.
  a.close();
  EXPECT_EQ(marks_in_file(), "     ");
}

// Another program cuts the file to half while the run clears the marks it
// held: the run ends as for a file cut short under it (status 2, the line
// naming the file), and writes nothing past the file's new end.
TEST(MarksInMemoryDeathTest,
     AFileCutWhileItsOldMarksAreClearedIsNeverGrownBack) {
  ScratchDir folder;
  {
    Database db;
    WorkArea& a = db.select(1);
    a.create("t", {{"name", 'C', 99, 0}});
    for (int k = 1; k <= 2000; ++k) {
      a.append_blank();
      a.put("name", Value("record " + std::to_string(k)));
      if (k % 100 == 0) a.mark();  // runs of marks far apart
    }
    a.close();
  }
  const uint64_t half = read_file("t.dbf").size() / 2;
  EXPECT_EXIT(
      {
        testing_support::FailingFileSystem other_program;
        other_program.watch_writes(
            [half](const std::string& name, int64_t, std::string_view) {
              if (name == "t.dbf" && ::truncate("t.dbf", half) != 0)
                std::abort();
            });
        Database db;
        db.marks_in_memory = {"T"};
        WorkArea& a = db.select(1);
        a.use("t");
        a.recall_all();
        a.index_on("n", IndexKey{"name", {"name"}, false});
        a.close();
      },
      ::testing::ExitedWithCode(2),
      "cartavel: the file t.dbf was cut short while the run read it");
  EXPECT_EQ(read_file("t.dbf").size(), half);
}

// A table whose marks stay in memory: every way its marks could reach the
// file (a header rewrite, an index build, a copy, closing) writes no mark,
// and only blanks where the file held a mark; the area reads its own marks.
TEST(MarksInMemoryTest, MarksSetNeverReachTheFileAndClearedOnesDo) {
  ScratchDir folder;
  const std::string seed = marked_table();
  write_file("t.dbf", seed);
  {
    ErrorLog errors;
    Database db;
    db.marks_in_memory = {"T"};
    WorkArea& a = db.select(1);
    a.use("t");
    a.go_to(1);
    a.mark();
    a.go_to(2);
    a.recall();
    a.go_to(3);
    a.mark();
    a.index_on("n", IndexKey{"n", {"n"}, false});
    a.close_indexes();
    a.copy_marked_to("copy");
    std::string marks;
    for (int k = 1; k <= 5; ++k) {
      a.go_to(k);
      marks += a.deleted() ? '*' : ' ';
    }
    EXPECT_EQ(marks, "* ** ");
    a.close();
    EXPECT_TRUE(errors.reports.empty());
  }
  const std::string after = read_file("t.dbf");
  ASSERT_EQ(after.size(), seed.size());
  const size_t header = static_cast<unsigned char>(seed[8]) |
                        static_cast<unsigned char>(seed[9]) << 8;
  const size_t length = static_cast<unsigned char>(seed[10]) |
                        static_cast<unsigned char>(seed[11]) << 8;
  std::string marks;
  for (size_t k = 0; k < 5; ++k) marks += after[header + k * length];
  EXPECT_EQ(marks, "   * ");  // record 4's mark was the file's own
  // The copy of the marked records is a table of the run's own: marked.
  Database db;
  WorkArea& copy = db.select(1);
  copy.use("copy");
  ASSERT_EQ(copy.reccount(), 3u);
  copy.go_to(1);
  EXPECT_TRUE(copy.deleted());
}

}  // namespace
}  // namespace platform
