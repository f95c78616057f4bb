#include "platform/index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/work_area.h"
#include "support/error_checks.h"
#include "support/scratch_dir.h"
#include "support/work_area_walk.h"

namespace platform {
namespace {

using testing_support::holds_errors;
using testing_support::holds_no_error;
using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::walk;

std::unique_ptr<Index> text_index(const std::vector<std::string>& keys, bool unique) {
  int length = keys.empty() ? 1 : static_cast<int>(keys[0].size());
  std::vector<char> bytes;
  for (const std::string& k : keys) bytes.insert(bytes.end(), k.begin(), k.end());
  return Index::character("k", "t", unique, length, static_cast<uint32_t>(keys.size()),
                          std::move(bytes));
}

// The record at position `pos` of the index; 0 for kNone (no match).
uint32_t found_record(const Index& index, uint32_t pos) {
  return pos == Index::kNone ? 0 : index.record(pos);
}

std::vector<uint32_t> order_of(const Index& index) {
  std::vector<uint32_t> order;
  for (uint32_t pos = 0; pos < index.size(); ++pos) order.push_back(index.record(pos));
  return order;
}

TEST(IndexTest, OrdersByUnsignedBytesThenRecordNumber) {
  // Keys longer than 8 bytes differ only after the 8th byte too.
  auto index = text_index({"bbbbbbbbb2", "aaaaaaaaa1", "\xe9zzzzzzzz0", "bbbbbbbbb1",
                           "aaaaaaaaa1", "bbbbbbbbb1"},
                          false);
  EXPECT_EQ(order_of(*index), (std::vector<uint32_t>{2, 5, 4, 6, 1, 3}));
  EXPECT_EQ(index->position(6), 3u);
  EXPECT_EQ(index->position(7), Index::kNone);
}

TEST(IndexTest, UniqueShowsTheLowestRecordOfEachKey) {
  auto index = text_index({"b", "a", "b", "c", "a"}, true);
  EXPECT_EQ(order_of(*index), (std::vector<uint32_t>{2, 1, 4}));
  // A hidden record stands at its key's entry, so the next entry is the next key.
  EXPECT_EQ(index->position(5), 0u);
  EXPECT_EQ(index->position(3), 1u);
}

TEST(IndexTest, SeeksTextOverTheShorterLength) {
  auto index = text_index({"PARIS, FR ", "PARISH, X ", "PAR    , Y", "ROME, IT  "}, false);
  struct Case {
    std::string sought;
    uint32_t recno;  // 0: no match
  };
  const Case cases[] = {
      {"PARIS", 1},       {"PARIS,", 1},  {"PARISH", 2},          {"PAR ", 3},
      {"PAR", 3},         {"ROME, IT", 4}, {"ROME, IT  and more", 4}, {"ROMA", 0},
      {"", 3},            {"ZZZ", 0},     {"A", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sought);
    EXPECT_EQ(found_record(*index, index->seek_text(c.sought)), c.recno);
  }
  EXPECT_EQ(index->seek_number(1.0), Index::kNone);  // a number in a text index
}

TEST(IndexTest, NumericKeysAreEqualWithinHalfAUnit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto index = Index::numeric("-n", "t", false, 1,
                              {-3.0, -1.04, -1.0, -2.5, -1.06, nan, -2.56});
  // -1.04 and -1.0 round to the same key; -1.06 is its own; NaN counts 0.
  EXPECT_EQ(order_of(*index), (std::vector<uint32_t>{1, 7, 4, 5, 2, 3, 6}));
  struct Case {
    double sought;
    uint32_t recno;
  };
  const Case cases[] = {{-1.0, 2}, {-1.04, 2}, {-0.96, 2}, {-1.1, 5}, {-2.5, 4},
                        {-2.0, 0}, {0.0, 6},   {5.0, 0},   {nan, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sought);
    EXPECT_EQ(found_record(*index, index->seek_number(c.sought)), c.recno);
  }
  EXPECT_EQ(index->seek_text("1"), Index::kNone);
}

TEST(IndexTest, FileRecordsKeyTypeUniqueAndTable) {
  auto index = Index::numeric(" -desc", "ucities", true, 0, {2.0, 1.0, 2.0});
  std::string file = index->serialize();
  EXPECT_EQ(file.substr(0, 8), "CARTIDX1");
  EXPECT_EQ(file[8], 'N');
  EXPECT_EQ(file[9], 1);
  EXPECT_NE(file.find(" -desc"), std::string::npos);
  EXPECT_NE(file.find("ucities"), std::string::npos);
  // Two entries, records 2 and 1, at the end.
  EXPECT_EQ(file.substr(file.size() - 12),
            std::string("\x02\0\0\0\x02\0\0\0\x01\0\0\0", 12));
}

// ---- Through a work area ----------------------------------------------------

class IndexedAreaTest : public ::testing::Test {
 protected:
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

  ScratchDir dir;
  ErrorLog errors;
  Database db;
};

TEST_F(IndexedAreaTest, DescendingKeyKeepsTiesInRecordOrderUnderFilterAndMarks) {
  WorkArea& a = db.current();
  a.go_to(3);
  a.mark();
  a.go_to(5);
  a.mark();
  int vsize = 10;
  Condition big{[&] { return a.get("desc").number().value() >= vsize; }, "desc >= vsize"};
  a.set_filter(big);
  a.go_to(6);
  a.index_on("desc", IndexKey{" -desc", {"desc"}, true});
  EXPECT_EQ(a.recno(), 2u);  // the first record in index order that passes
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{2, 3, 5, 7, 1, 4}));
  vsize = 20;  // the filter reads the variable at every test
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{2, 3, 5, 7}));
  EXPECT_EQ(a.count(), 4);
  EXPECT_TRUE(file_exists("desc.idx"));
  EXPECT_TRUE(holds_no_error(errors));
}

TEST_F(IndexedAreaTest, UniqueIndexCopiesOneRecordPerKey) {
  WorkArea& a = db.current();
  db.unique = true;
  a.index_on("byname", IndexKey{"city", {"city"}, false});
  db.unique = false;  // the index keeps the option it was built with
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{6, 2, 5, 1, 3, 4}));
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
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, double>>{
                      {"Lille", 5}, {"Lyon", 30}, {"Nice", 30}, {"Paris", 10},
                      {"Paris x", 30}, {"Parisot", 10}}));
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
  EXPECT_FALSE(a.seek(Value("Parisx")));
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recno(), 8u);
  EXPECT_FALSE(a.found());
  EXPECT_EQ(a.get("city").text(), std::string(40, ' '));
  EXPECT_FALSE(a.seek(Value::integer(10)));  // a number in a text index

  a.index_on("desc", IndexKey{"desc", {"desc"}, false});
  EXPECT_TRUE(a.seek(Value::integer(30)));
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_TRUE(a.seek(Value::real(19.6, 1)));
  EXPECT_EQ(a.recno(), 7u);
  EXPECT_TRUE(holds_no_error(errors));
}

TEST_F(IndexedAreaTest, KeyOfTheWrongTypeRaisesOnceAndKeepsRecordOrder) {
  WorkArea& a = db.current();
  a.index_on("bad", IndexKey{" -city", {"city"}, true});
  EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 202, "only numerics can be negated"));
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(a.seek(Value("Paris")));

  errors.reports.clear();
  a.index_on("mixed", IndexKey{"city +desc", {"city", "desc"}, false});
  a.index_on("gone", IndexKey{"nosuch", {"nosuch"}, false});
  EXPECT_TRUE(holds_errors(
      errors, {{ErrorKind::kRuntime, 201, "strings can only be concatenated to strings"},
               {ErrorKind::kRuntime, 306, "field 'nosuch' not found"}}));
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(IndexedAreaTest, JoinedCharacterKeyOrdersByBothFields) {
  WorkArea& a = db.current();
  a.create("pairs", {{"city", 'C', 4, 0}, {"country", 'C', 2, 0}});
  const char* rows[][2] = {{"b", "2"}, {"a", "9"}, {"b", "1"}, {"a", "9"}};
  for (auto& row : rows) {
    a.append_blank();
    a.put("city", Value(row[0]));
    a.put("country", Value(row[1]));
  }
  a.index_on("pair", IndexKey{"city +country", {"city", "country"}, false});
  EXPECT_EQ(walk(db.current()), (std::vector<uint32_t>{2, 4, 3, 1}));
  EXPECT_TRUE(a.seek(Value("b   1")));
  EXPECT_EQ(a.recno(), 3u);
  std::string file = read_file("pair.idx");
  EXPECT_NE(file.find("city +country"), std::string::npos);
}

}  // namespace
}  // namespace platform
