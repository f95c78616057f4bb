#include "platform/work_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/dbf_bytes.h"
#include "support/error_checks.h"
#include "support/scratch_dir.h"
#include "support/work_area_walk.h"

namespace platform {
namespace {

using testing_support::holds_errors;
using testing_support::holds_no_error;
using testing_support::holds_only_error;
using testing_support::Match;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::walk;
using testing_support::write_file;

// A fresh folder, a database, and an error log that goes on after every error.
class WorkAreaTest : public ::testing::Test {
 protected:
  // Creates `name` with a character field `name` (C8) and a numeric `n`
  // (N5.1), one record per value, in area `area`.
  WorkArea& make_table(int area, const std::string& name,
                       const std::vector<std::pair<std::string, double>>& rows) {
    WorkArea& a = db.select(area);
    a.create(name, {{"name", 'C', 8, 0}, {"n", 'N', 5, 1}});
    for (const auto& [text, n] : rows) {
      a.append_blank();
      a.put("name", Value(text));
      a.put("n", Value::real(n, 1));
    }
    return a;
  }

  ScratchDir dir;
  ErrorLog errors;
  Database db;
};

TEST_F(WorkAreaTest, EndOfTableReadsBlankAndCountsPlusOne) {
  WorkArea& a = make_table(1, "t", {{"abc", 1.5}, {"def", 2.5}});
  for (int64_t n : {0, 3, -5, 1000}) {
    SCOPED_TRACE(n);
    a.go_to(n);
    EXPECT_TRUE(a.eof());
    EXPECT_EQ(a.recno(), 3u);
    EXPECT_EQ(a.get("name").text(), "        ");
    EXPECT_EQ(a.get("n").number().value(), 0.0);
    EXPECT_EQ(a.get("n").number().width, 5);
    EXPECT_FALSE(a.deleted());
  }
  a.go_to(2);
  a.mark();
  a.skip();  // past the last record
  EXPECT_TRUE(a.eof());
  EXPECT_FALSE(a.deleted());
  EXPECT_TRUE(holds_no_error(errors));
}

TEST_F(WorkAreaTest, FieldsReadBackWithTheirWidthAndDecimals) {
  WorkArea& a = make_table(1, "t", {{"abc", 1.25}});
  Value n = a.get("N");
  EXPECT_EQ(n.number().value(), 1.3);  // rounded half away from zero to 1 decimal
  EXPECT_EQ(n.number().decimals, 1);
  EXPECT_EQ(n.number().width, 5);
  EXPECT_EQ(a.get("name").text(), "abc     ");
  EXPECT_EQ(a.raw(1), "  1.3");
  EXPECT_TRUE(a.get("nothere").is_nil());
  EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 306, "field 'nothere' not found"));
}

TEST_F(WorkAreaTest, StoringRaisesOverflowAndTypeErrors) {
  struct Case {
    const char* field;
    Value value;
    const char* error;   // a part of the description of error 205; nullptr: none
    const char* stored;  // the field's bytes afterwards
  };
  const Case cases[] = {
      {"name", Value("abcdefgh    "), nullptr, "abcdefgh"},
      {"name", Value("abcdefghi   "), "'abcdefghi...' trimmed lenght=9 > C8.0 field", "abcdefgh"},
      {"n", Value::integer(999), nullptr, "999.0"},
      {"n", Value::integer(1000), "1000.000 = 1000.0 > N5.1 field", "     "},
      {"n", Value("12"), "numeric field N takes no text", "  7.0"},  // nothing stored
      {"name", Value::integer(5), "character field NAME takes no number", "old     "},
      {"name", Value(), "character field NAME takes no value of this kind", "old     "},
  };
  WorkArea& a = make_table(1, "t", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " -> " + c.stored);
    a.append_blank();
    a.put("name", Value("old"));
    a.put("n", Value::integer(7));
    errors.reports.clear();
    a.put(c.field, c.value);
    if (c.error == nullptr) {
      EXPECT_TRUE(holds_no_error(errors));
    } else {
      EXPECT_TRUE(holds_errors(errors, {{ErrorKind::kRuntime, 205, c.error, Match::kPart}}));
    }
    EXPECT_EQ(a.raw(a.field_pos(c.field)), c.stored);
  }
}

TEST_F(WorkAreaTest, EveryOperationOnAnEmptyAreaRaises322AndDoesNothing) {
  WorkArea& a = db.select(2);
  a.use("missing");  // no file: no message, the area stays empty
  EXPECT_TRUE(holds_no_error(errors));
  EXPECT_FALSE(a.used());

  Condition always{[] { return true; }, ".t."};
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"append_blank", [&] { a.append_blank(); }},
      {"go_top", [&] { a.go_top(); }},
      {"go_to", [&] { a.go_to(1); }},
      {"skip", [&] { a.skip(); }},
      {"recno", [&] { EXPECT_EQ(a.recno(), 0u); }},
      {"reccount", [&] { EXPECT_EQ(a.reccount(), 0u); }},
      {"eof", [&] { EXPECT_TRUE(a.eof()); }},
      {"deleted", [&] { EXPECT_FALSE(a.deleted()); }},
      {"mark", [&] { a.mark(); }},
      {"get", [&] { EXPECT_TRUE(a.get("x").is_nil()); }},
      {"put", [&] { a.put("x", Value("y")); }},
      {"pack", [&] { a.pack(); }},
      {"replace_all", [&] { a.replace_all("x", [] { return Value("y"); }); }},
      {"delete_all", [&] { a.delete_all(); }},
      {"recall_all", [&] { a.recall_all(); }},
      {"sum", [&] { EXPECT_EQ(a.sum([] { return Value::integer(1); }).number().i, 0); }},
      {"count", [&] { EXPECT_EQ(a.count(), 0); }},
      {"index_on", [&] { a.index_on("i", IndexKey{"x", {"x"}, false}); }},
      {"seek", [&] { EXPECT_FALSE(a.seek(Value("x"))); }},
      {"found", [&] { EXPECT_FALSE(a.found()); }},
      {"set_filter", [&] { a.set_filter(always); }},
      {"copy_to", [&] { a.copy_to("copy"); }},
      {"append_from_text", [&] { a.append_from_text("in"); }},
  };
  write_file("in.txt", "line\n");
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    errors.reports.clear();
    operation();
    EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 322, "No database opened"));
  }
  EXPECT_FALSE(file_exists("copy.dbf"));
  EXPECT_FALSE(file_exists("i.idx"));
}

TEST_F(WorkAreaTest, DamagedTableRaisesItsFaultAndLeavesTheAreaEmpty) {
  write_file("bad.dbf", std::string("\x03\x7c\x01\x01", 4));  // a header cut short
  WorkArea& a = db.select(1);
  a.use("bad");
  EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 21,
                               "bad.dbf: file of 4 bytes is shorter than a table header"));
  EXPECT_FALSE(a.used());
}

TEST_F(WorkAreaTest, CreatesFromAStructureDescription) {
  WorkArea& a = db.select(1);
  a.create_structure("temp");
  EXPECT_EQ(read_file("temp.dbf").size(), 161u);
  a.append_blank();
  a.put("field_name", Value("line"));
  a.put("field_type", Value("c"));
  a.put("field_len", Value::integer(150));  // field_dec left blank: 0
  a.append_blank();
  a.mark();  // marked rows count as well
  a.put("field_name", Value("n"));
  a.put("field_type", Value("N"));
  a.put("field_len", Value::integer(6));
  a.put("field_dec", Value::integer(2));
  a.create_from("lines", "temp");
  ASSERT_TRUE(a.used());
  EXPECT_EQ(a.alias(), "lines");
  ASSERT_EQ(a.field_count(), 2);
  EXPECT_EQ(a.field(0).name, "LINE");
  EXPECT_EQ(a.field(0).type, 'C');
  EXPECT_EQ(a.field(0).width, 150);
  EXPECT_EQ(a.field(1).width, 6);
  EXPECT_EQ(a.field(1).decimals, 2);
  EXPECT_EQ(a.reccount(), 0u);
  EXPECT_TRUE(a.eof());
  EXPECT_TRUE(holds_no_error(errors));
}

TEST_F(WorkAreaTest, PassesVisitMarkedRecordsAndRespectTheFilter) {
  WorkArea& a = make_table(1, "t", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  a.go_to(2);
  a.mark();
  EXPECT_EQ(a.count(), 4);  // marked records are never hidden
  Condition odd{[&] { return static_cast<int>(a.get("n").number().value()) % 2 == 1; },
                "n % 2 = 1"};
  a.delete_all(&odd);
  std::vector<bool> marks;
  for (a.go_top(); !a.eof(); a.skip()) marks.push_back(a.deleted());
  EXPECT_EQ(marks, (std::vector<bool>{true, true, true, false}));

  Value total = a.sum([&] { return a.get("n"); });
  EXPECT_DOUBLE_EQ(total.number().value(), 10.0);
  EXPECT_EQ(total.number().decimals, 1);

  a.set_filter(odd);
  EXPECT_EQ(a.count(), 2);
  a.replace_all("name", [] { return Value("x"); });
  a.clear_filter();
  a.recall_all();
  std::string names;
  for (a.go_top(); !a.eof(); a.skip()) {
    names += a.get("name").text().substr(0, 1);
    EXPECT_FALSE(a.deleted());
  }
  EXPECT_EQ(names, "xbxd");
  EXPECT_TRUE(a.eof());
}

TEST_F(WorkAreaTest, SumOverNoRecordStaysTheIntegerZero) {
  WorkArea& a = make_table(1, "t", {});
  Value total = a.sum([&] { return a.get("n"); });
  ASSERT_TRUE(total.is_number());
  EXPECT_TRUE(total.number().is_int);
  EXPECT_EQ(total.number().i, 0);
}

TEST_F(WorkAreaTest, ConditionsSeeTheirOwnAreaCurrent) {
  make_table(1, "one", {{"a", 1}});
  WorkArea& b = make_table(2, "two", {{"b", 2}, {"c", 3}});
  db.select(1);
  std::vector<int> areas;
  Condition c{[&] {
                areas.push_back(db.current_number());
                return true;
              },
              ".t."};
  EXPECT_EQ(b.count(&c), 2);
  EXPECT_EQ(areas, (std::vector<int>{2, 2}));
  EXPECT_EQ(db.current_number(), 1);
}

TEST_F(WorkAreaTest, PackKeepsUnmarkedRecordsAndTheIndex) {
  WorkArea& a = make_table(1, "t", {{"a", 1}, {"b", 5}, {"c", 3}, {"d", 4}, {"e", 2}});
  a.index_on("byn", IndexKey{" -n", {"n"}, true});
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{2, 4, 3, 5, 1}));
  a.go_to(4);
  a.mark();
  a.go_to(1);
  a.mark();
  a.pack();
  EXPECT_EQ(a.reccount(), 3u);
  EXPECT_EQ(read_file("t.dbf").size(), 97u + 3u * 14u);  // 2 fields, 3 records
  // b, c, e renumbered 1, 2, 3, still in descending order of n.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{1, 2, 3}));
  std::string names;
  for (a.go_top(); !a.eof(); a.skip()) names += a.get("name").text().substr(0, 1);
  EXPECT_EQ(names, "bce");

  // Packing a table without marks keeps it byte for byte.
  std::string before = read_file("t.dbf");
  a.pack();
  a.close();
  std::string after = read_file("t.dbf");
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(before.substr(32), after.substr(32));
}

TEST_F(WorkAreaTest, OpeningAgainDropsFilterAndIndex) {
  WorkArea& a = make_table(1, "t", {{"b", 2}, {"a", 1}, {"c", 3}});
  a.index_on("byname", IndexKey{"name", {"name"}, false});
  Condition not_c{[&] { return a.get("name").text()[0] != 'c'; }, "name <> 'c'"};
  a.set_filter(not_c);
  a.index_on("byname", IndexKey{"name", {"name"}, false});  // keeps the filter
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{2, 1}));
  a.use("t");
  EXPECT_EQ(a.filter(), nullptr);
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(WorkAreaTest, RelationByRecordNumberBlanksBeyondTheTarget) {
  WorkArea& parent = make_table(1, "parent", {{"p1", 1}, {"p2", 2}, {"p3", 3}, {"p4", 4}, {"p5", 5}});
  WorkArea& target = make_table(2, "target", {{"t1", 1}, {"t2", 2}, {"t3", 3}});
  db.select(1);
  parent.set_relation(target);
  std::vector<std::string> seen;
  for (parent.go_top(); !parent.eof(); parent.skip()) seen.push_back(target.get("name").text());
  EXPECT_EQ(seen, (std::vector<std::string>{"t1      ", "t2      ", "t3      ", "        ",
                                            "        "}));
  EXPECT_TRUE(target.eof());
  parent.go_to(2);
  EXPECT_EQ(target.recno(), 2u);
  EXPECT_EQ(target.get("n").number().value(), 2.0);
  parent.go_to(9);
  EXPECT_TRUE(target.eof());
  EXPECT_EQ(target.get("n").number().value(), 0.0);
  // A relation back into the parent does not loop.
  target.set_relation(parent);
  parent.go_to(1);
  EXPECT_EQ(target.recno(), 1u);
  EXPECT_TRUE(holds_no_error(errors));
}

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
  EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 317, "unknown field type 'D'"));
}

// Passes over a table of many megabytes drop the pages they leave behind
// from memory; what they wrote and marked must all be there when read again,
// through the area and in the file.
TEST_F(WorkAreaTest, LongPassesKeepEveryByteTheyWrote) {
  constexpr int kRecords = 60000;  // records of 209 bytes: about 12 MB
  WorkArea& a = db.select(1);
  a.create("big", {{"name", 'C', 200, 0}, {"n", 'N', 8, 0}});
  for (int k = 1; k <= kRecords; ++k) {
    a.append_blank();
    a.put("name", Value("r" + std::to_string(k)));
    a.put("n", Value::integer(k));
  }
  for (a.go_top(); !a.eof(); a.skip()) {
    const auto k = static_cast<int>(a.recno());
    a.put("n", Value::integer(2 * k));
    if (k % 7 == 0) a.mark();
  }
  a.index_on("n", IndexKey{"n", {"n"}, false});
  ASSERT_TRUE(a.seek(Value::integer(2 * 54321)));
  EXPECT_EQ(a.recno(), 54321u);
  Condition marked{[&] { return a.deleted(); }, "deleted()"};
  a.copy_to("marked", &marked);
  int wrong = 0;
  for (a.go_top(); !a.eof(); a.skip()) {
    const auto k = static_cast<int>(a.recno());
    wrong += platform::trim(a.get("name").text()) != "r" + std::to_string(k) ||
             a.get("n").number().value() != 2.0 * k || a.deleted() != (k % 7 == 0);
  }
  EXPECT_EQ(wrong, 0);
  a.close();
  EXPECT_TRUE(holds_no_error(errors));

  const std::string file = read_file("big.dbf");
  const size_t header = 32 + 2 * 32 + 1;
  ASSERT_EQ(file.size(), header + size_t{kRecords} * 209);
  for (int k : {1, 7, 20000, 39277, kRecords}) {
    SCOPED_TRACE(k);
    const std::string record = file.substr(header + size_t(k - 1) * 209, 209);
    EXPECT_EQ(record[0], k % 7 == 0 ? '*' : ' ');
    EXPECT_EQ(platform::trim(record.substr(1, 200)), "r" + std::to_string(k));
    const std::string n = std::to_string(2 * k);
    EXPECT_EQ(record.substr(201), std::string(8 - n.size(), ' ') + n);
  }
  WorkArea& copy = db.select(2);
  copy.use("marked");
  EXPECT_EQ(copy.reccount(), static_cast<uint32_t>(kRecords / 7));
  copy.go_to(1000);
  EXPECT_TRUE(copy.deleted());
  EXPECT_EQ(copy.get("n").number().value(), 2.0 * 7000);
}

TEST_F(WorkAreaTest, ImportCutsLinesIntoRecords) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> lines;  // `line` of each record, trailing blanks cut
  };
  const std::string long1200(1200, 'x');
  std::string digits;
  for (int i = 0; i < 1200; ++i) digits.push_back(static_cast<char>('0' + i % 10));
  const Case cases[] = {
      {"CR CR LF", "ab\r\r\ncd\n", {"ab", "cd"}},
      {"CR inside stays", "a\rb\n", {"a\rb"}},
      {"empty line", "a\n\nb\n", {"a", "", "b"}},
      {"Ctrl-Z at the end", "a\x1a\r\n\x1a", {"a", ""}},
      {"1200 bytes without line end", digits, {digits.substr(0, 150), digits.substr(1175, 25)}},
      {"1175 bytes then LF", std::string(1175, 'y') + "\n", {std::string(150, 'y'), ""}},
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

TEST(FileTest, ExistsAndErase) {
  ScratchDir dir;
  EXPECT_FALSE(file_exists("f.txt"));
  write_file("f.txt", "x");
  EXPECT_TRUE(file_exists("f.txt"));
  erase_file("f.txt");
  EXPECT_FALSE(file_exists("f.txt"));
  erase_file("f.txt");  // no message for a missing file
  EXPECT_FALSE(file_exists(""));
}

}  // namespace
}  // namespace platform
