#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/work_area.h"
#include "support/dbf_bytes.h"
#include "support/error_checks.h"
#include "support/failing_file_system.h"
#include "support/scratch_dir.h"
#include "support/work_area_fixture.h"
#include "support/work_area_walk.h"

namespace platform {
namespace {

using testing_support::holds_no_error;
using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::WorkAreaTest;
using testing_support::write_file;

TEST_F(WorkAreaTest, CopyOfMarkedRecordsCarriesTheirMarks) {
  WorkArea& a = make_table(1, "src", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  WorkArea& other = make_table(2, "other", {{"x", 9}});
  a.go_to(2);
  a.mark();
  a.go_to(4);
  a.mark();
  write_file("dst.dbf", "old content");
  Condition marked{[&] { return a.deleted(); }, "deleted()"};
  a.copy_to("dst", &marked);
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(db.current_number(), 2);  // the copy changes no selection
  EXPECT_EQ(other.recno(), 1u);
  EXPECT_EQ(other.alias(), "other");

  WorkArea& c = db.select(3);
  c.use("dst");
  ASSERT_EQ(c.reccount(), 2u);
  std::string names;
  for (c.go_top(); !c.eof(); c.skip()) {
    names += c.get("name").text().substr(0, 1);
    EXPECT_TRUE(c.deleted());
  }
  EXPECT_EQ(names, "bd");
  EXPECT_EQ(c.field(1).decimals, 1);
  // The source keeps its marks.
  for (int64_t n : {1, 2, 3, 4}) {
    SCOPED_TRACE(n);
    a.go_to(n);
    EXPECT_EQ(a.deleted(), n == 2 || n == 4);
  }
  // Once both are closed, the copy's file holds the marks, and every byte
  // after the date and counter matches the source's records.
  c.close();
  a.close();
  std::string src = read_file("src.dbf");
  std::string dst = read_file("dst.dbf");
  ASSERT_EQ(dst.size(), 97u + 2u * 14u);
  EXPECT_EQ(dst[97], '*');
  EXPECT_EQ(dst[111], '*');
  EXPECT_EQ(dst.substr(32, 65), src.substr(32, 65));
  EXPECT_EQ(dst.substr(97, 14), src.substr(97 + 14, 14));
  EXPECT_EQ(dst.substr(111, 14), src.substr(97 + 42, 14));
}

// A copy that the database keeps the marks of in memory carries them there
// while it is written, and its file is given blanks: clearing them later
// writes nothing into it. Both ways of copying marked records do so.
TEST_F(WorkAreaTest, CopyWhoseMarksStayInMemoryWritesNoMarkIntoItsFile) {
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "copy_to" : "copy_marked_to");
    WorkArea& a = make_table(1, "src", {{"a", 1}, {"b", 2}, {"c", 3}});
    a.go_to(1);
    a.mark();
    a.go_to(3);
    a.mark();
    db.marks_in_memory = {"dst"};
    Condition marked{[&] { return a.deleted(); }, "deleted()"};
    if (walk) {
      a.copy_to("dst", &marked);
    } else {
      a.copy_marked_to("dst");
    }
    ASSERT_TRUE(holds_no_error(errors));
    const std::string dst = read_file("dst.dbf");
    ASSERT_EQ(dst.size(), 97u + 2u * 14u);
    EXPECT_EQ(dst[97], ' ');
    EXPECT_EQ(dst[111], ' ');
    db.marks_in_memory.clear();
    a.close();
  }
}

// A table another program wrote may hold fields of other types (here a date
// and a logical); a copy takes them along byte for byte.
TEST_F(WorkAreaTest, CopyKeepsFieldsOfOtherTypes) {
  const std::string bytes = testing_support::dbf_bytes(
      {.fields = {{"PY", 'C', 4}, {"ED", 'D', 8}, {"OK", 'L', 1}},
       .records = {{"2001", "20240131", "T"}, {"2002", "", "?"}},
       .marked = {false, true}});
  const size_t header = 32 + 3 * 32 + 1;
  const size_t record = 1 + 4 + 8 + 1;
  write_file("core.dbf", bytes);

  WorkArea& a = db.select(1);
  a.use("core");
  a.copy_to("temp");
  ASSERT_TRUE(holds_no_error(errors));
  std::string copy = read_file("temp.dbf");
  ASSERT_EQ(copy.size(), header + 2 * record);
  EXPECT_EQ(copy.substr(32, 3 * 32 + 1), bytes.substr(32, 3 * 32 + 1));
  // The records, without the source's end-of-file byte.
  EXPECT_EQ(copy.substr(header), bytes.substr(header, 2 * record));
  // Creating a table with such a field from a field list is still refused.
  a.create("other", {{"ed", 'D', 8, 0}});
  EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 317,
                               "unknown field type 'D'"));
}

TEST_F(WorkAreaTest, ImportCutsLinesIntoRecords) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string>
        lines;  // `line` of each record, trailing blanks cut
  };
  const std::string long1200(1200, 'x');
  std::string digits;
  for (int i = 0; i < 1200; ++i)
    digits.push_back(static_cast<char>('0' + i % 10));
  const Case cases[] = {
      {"CR CR LF", "ab\r\r\ncd\n", {"ab", "cd"}},
      {"CR inside stays", "a\rb\n", {"a\rb"}},
      {"empty line", "a\n\nb\n", {"a", "", "b"}},
      {"Ctrl-Z at the end", "a\x1a\r\n\x1a", {"a", ""}},
      {"1200 bytes without line end",
       digits,
       {digits.substr(0, 150), digits.substr(1175, 25)}},
      {"1175 bytes then LF",
       std::string(1175, 'y') + "\n",
       {std::string(150, 'y'), ""}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkArea& a = db.select(1);
    a.create("lines", {{"line", 'C', 150, 0}});
    write_file("in.txt", c.file);
    a.append_from_text("in");
    std::vector<std::string> got;
    for (a.go_top(); !a.eof(); a.skip()) {
      std::string text = a.get("line").text();
      EXPECT_EQ(text.size(), 150u);
      got.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
      EXPECT_FALSE(a.deleted());
    }
    EXPECT_EQ(got, c.lines);
  }
  WorkArea& a = db.current();
  a.append_from_text("nothere.txt");
  EXPECT_EQ(a.reccount(), 0u);
  EXPECT_TRUE(holds_no_error(errors));
}

}  // namespace
// A disk with room for three records of the target: every way of appending
// keeps those three as written and drops each record that could not be
// appended, with the stores meant for it, instead of writing it over the
// last one written whole.
TEST_F(WorkAreaTest, RecordThatCannotBeAppendedIsDroppedAndNoneWrittenOver) {
  constexpr size_t kHeader = 32 + 2 * 32 + 1;
  constexpr size_t kRecord = 1 + 8 + 5;
  const std::vector<std::pair<std::string, double>> rows = {
      {"r1", 1}, {"r2", 2}, {"r3", 3}, {"r4", 4}, {"r5", 5}};
  struct Case {
    const char* what;
    bool marked;  // the source's records are marked
    std::function<void(WorkArea& source)> append;
  };
  const Case cases[] = {
      {"a copy", false, [](WorkArea& a) { a.copy_to("dst"); }},
      {"a copy of marked records", true, [](WorkArea& a) { a.copy_to("dst"); }},
      {"a copy of the marked records", true,
       [](WorkArea& a) { a.copy_marked_to("dst"); }},
      {"an import of text", false,
       [this](WorkArea&) {
         WorkArea& d = db.select(2);
         d.create("dst", {{"name", 'C', 8, 0}, {"n", 'N', 5, 1}});
         d.append_from_text("in");
         d.close();
       }},
      {"blank records, their fields and marks", true,
       [this, &rows](WorkArea&) {
         WorkArea& d = db.select(2);
         d.create("dst", {{"name", 'C', 8, 0}, {"n", 'N', 5, 1}});
         for (const auto& [text, n] : rows) {
           d.append_blank();
           d.put("name", Value(text));
           d.put("n", Value::real(n, 1));
           d.mark();
         }
         EXPECT_EQ(d.recno(), 4u);
         EXPECT_FALSE(d.eof());
         EXPECT_EQ(d.get("name").text(), std::string(8, ' '));
         d.close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkArea& a = make_table(1, "src", rows);
    if (c.marked) a.delete_all();
    a.close();
    const std::string source = read_file("src.dbf");
    std::string text;
    for (size_t k = 0; k < rows.size(); ++k)
      text += source.substr(kHeader + k * kRecord + 1, kRecord - 1) + "\r\n";
    write_file("in.txt", text);
    a.use("src");
    errors.reports.clear();
    {
      testing_support::FailingFileSystem files;
      files.limit_file_size(kHeader + 3 * kRecord);
      c.append(a);
      a.close();
    }
    ASSERT_FALSE(errors.reports.empty());
    for (const ErrorReport& report : errors.reports)
      EXPECT_EQ(report.code, 104) << report.description;
    const std::string copy = read_file("dst.dbf");
    ASSERT_EQ(copy.size(), kHeader + 3 * kRecord);
    EXPECT_EQ(copy[4], 3);  // the record count
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE("record " + std::to_string(k + 1));
      std::string want = source.substr(kHeader + k * kRecord, kRecord);
      if (!c.marked) want[0] = ' ';
      EXPECT_EQ(copy.substr(kHeader + k * kRecord, kRecord), want);
    }
  }
}

}  // namespace platform
