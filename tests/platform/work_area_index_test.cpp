/*
 * Tests indexes and what surrounds them: packing, reopening, relations by record number, seeks,
 * unique and descending keys, and how a filter and marks combine with index order. WorkAreaTest
 * builds small NAME/N tables through make_table, and IndexedAreaTest builds its own seven-row
 * table of cities. walk lists record numbers in the order the area visits them, so most
 * expectations are orders of records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/work_area.h"
#include "support/dbf_bytes.h"
#include "support/error_checks.h"
#include "support/scratch_dir.h"
#include "support/work_area_fixture.h"
#include "support/work_area_walk.h"

namespace platform {
namespace {

using testing_support::holds_errors;
using testing_support::holds_no_error;
using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::walk;
using testing_support::WorkAreaTest;

TEST_F(WorkAreaTest, PackKeepsUnmarkedRecordsAndTheIndex) {
  WorkArea& a =
      make_table(1, "t", {{"a", 1}, {"b", 5}, {"c", 3}, {"d", 4}, {"e", 2}});
  // The key negates n, so records follow descending n: b(5)=2, d(4)=4, c(3)=3, e(2)=5, a(1)=1.
  a.index_on("byn", IndexKey{" -n", {"n"}, true});
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{2, 4, 3, 5, 1}));
  a.go_to(4);
  a.mark();
  a.go_to(1);
  a.mark();
  // Records 4 (d) and 1 (a) are marked, so pack removes them.
  a.pack();
  EXPECT_EQ(a.reccount(), 3u);
  // 97 is the header: 32 bytes, plus 2 descriptors of 32, plus the ending byte. Each record is 1
  // deletion byte, 8 of NAME and 5 of N.
  EXPECT_EQ(read_file("t.dbf").size(), 97u + 3u * 14u);  // 2 fields, 3 records
  // b, c, e renumbered 1, 2, 3, still in descending order of n.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{1, 2, 3}));
  std::string names;
  for (a.go_top(); !a.eof(); a.skip())
    names += a.get("name").text().substr(0, 1);
  EXPECT_EQ(names, "bce");

  // Packing a table without marks keeps it byte for byte.
  std::string before = read_file("t.dbf");
  a.pack();
  a.close();
  std::string after = read_file("t.dbf");
  ASSERT_EQ(before.size(), after.size());
  // Everything after the 32-byte table header must match; the header itself is not compared.
  EXPECT_EQ(before.substr(32), after.substr(32));
}

TEST_F(WorkAreaTest, OpeningAgainDropsFilterAndIndex) {
  WorkArea& a = make_table(1, "t", {{"b", 2}, {"a", 1}, {"c", 3}});
  a.index_on("byname", IndexKey{"name", {"name"}, false});
  Condition not_c{[&] { return a.get("name").text()[0] != 'c'; },
                  "name <> 'c'"};
  a.set_filter(not_c);
  // The filter was set after the first index, and building again keeps it. By name, a (2) comes
  // before b (1), and c (3) is hidden.
  a.index_on("byname", IndexKey{"name", {"name"}, false});  // keeps the filter
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{2, 1}));
  // Opening the table again clears the filter and the index, so record 1 is current and the order
  // is by record number.
  a.use("t");
  EXPECT_EQ(a.filter(), nullptr);
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(WorkAreaTest, RelationByRecordNumberBlanksBeyondTheTarget) {
  WorkArea& parent = make_table(
      1, "parent", {{"p1", 1}, {"p2", 2}, {"p3", 3}, {"p4", 4}, {"p5", 5}});
  WorkArea& target = make_table(2, "target", {{"t1", 1}, {"t2", 2}, {"t3", 3}});
  db.select(1);
  // Each move of the parent puts the target on the same record number. The parent has 5 records
  // and the target 3, so parents 4 and 5 find the target at eof, reading blanks.
  parent.set_relation(target);
  std::vector<std::string> seen;
  for (parent.go_top(); !parent.eof(); parent.skip())
    seen.push_back(target.get("name").text());
  EXPECT_EQ(seen, (std::vector<std::string>{"t1      ", "t2      ", "t3      ",
                                            "        ", "        "}));
  EXPECT_TRUE(target.eof());
  parent.go_to(2);
  EXPECT_EQ(target.recno(), 2u);
  EXPECT_EQ(target.get("n").number().value(), 2.0);
  // Past the parent's end, the target is also past its own end, and its number reads 0.
  parent.go_to(9);
  EXPECT_TRUE(target.eof());
  EXPECT_EQ(target.get("n").number().value(), 0.0);
  // A relation back into the parent does not loop.
  target.set_relation(parent);
  parent.go_to(1);
  EXPECT_EQ(target.recno(), 1u);
  EXPECT_TRUE(holds_no_error(errors));
}

// ---- A table of cities and their descriptions -------------------------------

class IndexedAreaTest : public ::testing::Test {
 protected:
  // Records 1 and 7 are both "Paris". "Paris x" and "Parisot" share that prefix but differ in the
  // sixth character, so the seeks below can tell them apart.
  void SetUp() override {
    WorkArea& a = db.select(1);
    a.create("cities", {{"city", 'C', 40, 0}, {"desc", 'N', 5, 0}});
    const std::vector<std::pair<std::string, int>> rows = {
        {"Paris", 10}, {"Lyon", 30}, {"Paris x", 30}, {"Parisot", 10},
        {"Nice", 30},  {"Lille", 5}, {"Paris", 20}};
    for (const auto& [city, desc] : rows) {
      a.append_blank();
      a.put("city", Value(city));
      a.put("desc", Value::integer(desc));
    }
  }

  // Members are built in declaration order and destroyed in reverse, so the database goes before
  // the error log and the scratch directory.
  ScratchDir dir;
  ErrorLog errors;
  Database db;
};

TEST_F(IndexedAreaTest,
       DescendingKeyKeepsTiesInRecordOrderUnderFilterAndMarks) {
  WorkArea& a = db.current();
  // Marks Paris x (3) and Nice (5), both with desc 30. The walk below shows that they stay
  // visible.
  a.go_to(3);
  a.mark();
  a.go_to(5);
  a.mark();
  int vsize = 10;
  Condition big{[&] { return a.get("desc").number().value() >= vsize; },
                "desc >= vsize"};
  a.set_filter(big);
  // Record 6 (Lille, desc 5) fails the filter, so building the index must move off it.
  a.go_to(6);
  a.index_on("desc", IndexKey{" -desc", {"desc"}, true});
  EXPECT_EQ(a.recno(), 2u);  // the first record in index order that passes
  // By descending desc: the 30s 2, 3, 5 in record order, then 7 (20), then 1 and 4 (10). Record 6
  // is filtered out.
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{2, 3, 5, 7, 1, 4}));
  vsize = 20;  // the filter reads the variable at every test
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{2, 3, 5, 7}));
  EXPECT_EQ(a.count(), 4);
  EXPECT_TRUE(file_exists("desc.idx"));
  EXPECT_TRUE(holds_no_error(errors));
}

TEST_F(IndexedAreaTest, UniqueIndexCopiesOneRecordPerKey) {
  WorkArea& a = db.current();
  // With unique on, only the first record of each key is kept, so record 7 is dropped for the
  // earlier "Paris" at record 1.
  db.unique = true;
  a.index_on("byname", IndexKey{"city", {"city"}, false});
  db.unique = false;  // the index keeps the option it was built with
  // Blank padding sorts before letters, so "Paris" comes before "Paris x", which comes before
  // "Parisot".
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{6, 2, 5, 1, 3, 4}));
  // The copy follows index order and leaves the source area at eof.
  a.copy_to("firsts");
  EXPECT_TRUE(a.eof());
  WorkArea& c = db.select(2);
  c.use("firsts");
  std::vector<std::pair<std::string, double>> rows;
  for (c.go_top(); !c.eof(); c.skip()) {
    std::string city = c.get("city").text();
    rows.emplace_back(city.substr(0, city.find_last_not_of(' ') + 1),
                      c.get("desc").number().value());
  }
  EXPECT_EQ(rows,
            (std::vector<std::pair<std::string, double>>{{"Lille", 5},
                                                         {"Lyon", 30},
                                                         {"Nice", 30},
                                                         {"Paris", 10},
                                                         {"Paris x", 30},
                                                         {"Parisot", 10}}));
}

TEST_F(IndexedAreaTest, SeeksSevenCharactersEndingInABlank) {
  WorkArea& a = db.current();
  a.index_on("city", IndexKey{"city", {"city"}, false});
  EXPECT_TRUE(a.seek(Value("Paris x")));
  EXPECT_EQ(a.recno(), 3u);
  // "Paris " with its blank: "Parisot" has another character there.
  EXPECT_TRUE(a.seek(Value("Paris ")));
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_TRUE(a.found());
  a.skip();
  EXPECT_EQ(a.recno(), 7u);
  // A failed seek goes to eof at record 8, one past the 7 records, where the fields read blank.
  EXPECT_FALSE(a.seek(Value("Parisx")));
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recno(), 8u);
  EXPECT_FALSE(a.found());
  EXPECT_EQ(a.get("city").text(), std::string(40, ' '));
  EXPECT_FALSE(a.seek(Value::integer(10)));  // a number in a text index

  a.index_on("desc", IndexKey{"desc", {"desc"}, false});
  EXPECT_TRUE(a.seek(Value::integer(30)));
  EXPECT_EQ(a.recno(), 2u);
  // 19.6 finds record 7, whose desc is 20.
  EXPECT_TRUE(a.seek(Value::real(19.6, 1)));
  EXPECT_EQ(a.recno(), 7u);
  EXPECT_TRUE(holds_no_error(errors));
}

TEST_F(IndexedAreaTest, KeyOfTheWrongTypeRaisesOnceAndKeepsRecordOrder) {
  WorkArea& a = db.current();
  // Negating a character field raises 202 once, and the area stays in record order with no usable
  // index, so the seek fails.
  a.index_on("bad", IndexKey{" -city", {"city"}, true});
  EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 202,
                               "only numerics can be negated"));
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(a.seek(Value("Paris")));

  errors.reports.clear();
  // A key joining text to a number raises 201, and a missing field raises 306. Each build adds one
  // report, in call order, and neither changes the record order.
  a.index_on("mixed", IndexKey{"city +desc", {"city", "desc"}, false});
  a.index_on("gone", IndexKey{"nosuch", {"nosuch"}, false});
  EXPECT_TRUE(holds_errors(
      errors, {{ErrorKind::kRuntime, 201,
                "strings can only be concatenated to strings"},
               {ErrorKind::kRuntime, 306, "field 'nosuch' not found"}}));
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(IndexedAreaTest, JoinedCharacterKeyOrdersByBothFields) {
  WorkArea& a = db.current();
  // Creating a table in the same area replaces the cities table with CITY C4 and COUNTRY C2.
  a.create("pairs", {{"city", 'C', 4, 0}, {"country", 'C', 2, 0}});
  const char* rows[][2] = {{"b", "2"}, {"a", "9"}, {"b", "1"}, {"a", "9"}};
  for (auto& row : rows) {
    a.append_blank();
    a.put("city", Value(row[0]));
    a.put("country", Value(row[1]));
  }
  a.index_on("pair", IndexKey{"city +country", {"city", "country"}, false});
  // The keys are city padded to 4, then country: "a   9" for 2 and 4 (ties in record order), "b
  // 1" for 3, "b   2" for 1.
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{2, 4, 3, 1}));
  EXPECT_TRUE(a.seek(Value("b   1")));
  EXPECT_EQ(a.recno(), 3u);
  std::string file = read_file("pair.idx");
  // The index file stores the text of its key expression.
  EXPECT_NE(file.find("city +country"), std::string::npos);
}

}  // namespace
}  // namespace platform
