/*
 * Tests passes that go over every record: marking by condition, recalling, summing, counting under
 * a filter, replacing a field, and conditions that run with their own area current. A long pass
 * writes and marks a table of about 12 MB, then reads it back through the area and as raw file
 * bytes. Marked records stay visible throughout, so every pass still reaches them.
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

using testing_support::holds_no_error;
using testing_support::read_file;
using testing_support::WorkAreaTest;

TEST_F(WorkAreaTest, PassesVisitMarkedRecordsAndRespectTheFilter) {
  WorkArea& a = make_table(1, "t", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  a.go_to(2);
  a.mark();
  EXPECT_EQ(a.count(), 4);  // marked records are never hidden
  Condition odd{
      [&] { return static_cast<int>(a.get("n").number().value()) % 2 == 1; },
      "n % 2 = 1"};
  // Record 2 is already marked, and odd marks 1 and 3, so only record 4 stays unmarked.
  a.delete_all(&odd);
  std::vector<bool> marks;
  for (a.go_top(); !a.eof(); a.skip()) marks.push_back(a.deleted());
  EXPECT_EQ(marks, (std::vector<bool>{true, true, true, false}));

  // All four records count, marked ones too: 1+2+3+4 = 10. The result takes the field's 1 decimal.
  Value total = a.sum([&] { return a.get("n"); });
  EXPECT_DOUBLE_EQ(total.number().value(), 10.0);
  EXPECT_EQ(total.number().decimals, 1);

  a.set_filter(odd);
  // The filter leaves records 1 and 3, so only their names become "x", giving "xbxd".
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

// With no record, the sum never sees the field's decimals and stays the integer 0.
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
  // count on area 2 runs the condition with area 2 current for each of its 2 records, then area 1
  // is current again.
  EXPECT_EQ(b.count(&c), 2);
  EXPECT_EQ(areas, (std::vector<int>{2, 2}));
  EXPECT_EQ(db.current_number(), 1);
}

// Passes over a table of many megabytes drop the pages they leave behind
// from memory; what they wrote and marked must all be there when read again,
// through the area and in the file.
TEST_F(WorkAreaTest, LongPassesKeepEveryByteTheyWrote) {
  // 1 deletion byte, 200 of NAME and 8 of N: 209 bytes per record.
  constexpr int kRecords = 60000;  // records of 209 bytes: about 12 MB
  WorkArea& a = db.select(1);
  a.create("big", {{"name", 'C', 200, 0}, {"n", 'N', 8, 0}});
  for (int k = 1; k <= kRecords; ++k) {
    a.append_blank();
    a.put("name", Value("r" + std::to_string(k)));
    a.put("n", Value::integer(k));
  }
  // The second pass doubles every n and marks each seventh record, rewriting records the first
  // pass wrote long before.
  for (a.go_top(); !a.eof(); a.skip()) {
    const auto k = static_cast<int>(a.recno());
    a.put("n", Value::integer(2 * k));
    if (k % 7 == 0) a.mark();
  }
  a.index_on("n", IndexKey{"n", {"n"}, false});
  // 2 × 54321 = 108642, so the seek lands on record 54321.
  ASSERT_TRUE(a.seek(Value::integer(2 * 54321)));
  EXPECT_EQ(a.recno(), 54321u);
  Condition marked{[&] { return a.deleted(); }, "deleted()"};
  // Only the marked records are copied: 60000 / 7 = 8571.
  a.copy_to("marked", &marked);
  int wrong = 0;
  for (a.go_top(); !a.eof(); a.skip()) {
    const auto k = static_cast<int>(a.recno());
    // Each comparison yields a bool that adds 1 to wrong for a record whose name, n or mark
    // differs.
    wrong += platform::trim(a.get("name").text()) != "r" + std::to_string(k) ||
             a.get("n").number().value() != 2.0 * k ||
             a.deleted() != (k % 7 == 0);
  }
  EXPECT_EQ(wrong, 0);
  a.close();
  EXPECT_TRUE(holds_no_error(errors));

  const std::string file = read_file("big.dbf");
  // 32-byte header, 2 descriptors of 32, and the ending byte: 97.
  const size_t header = 32 + 2 * 32 + 1;
  ASSERT_EQ(file.size(), header + size_t{kRecords} * 209);
  for (int k : {1, 7, 20000, 39277, kRecords}) {
    SCOPED_TRACE(k);
    const std::string record = file.substr(header + size_t(k - 1) * 209, 209);
    // The deletion byte is '*' for a marked record and a blank for any other.
    EXPECT_EQ(record[0], k % 7 == 0 ? '*' : ' ');
    EXPECT_EQ(platform::trim(record.substr(1, 200)), "r" + std::to_string(k));
    const std::string n = std::to_string(2 * k);
    // N is right-aligned in its 8 bytes.
    EXPECT_EQ(record.substr(201), std::string(8 - n.size(), ' ') + n);
  }
  WorkArea& copy = db.select(2);
  copy.use("marked");
  EXPECT_EQ(copy.reccount(), static_cast<uint32_t>(kRecords / 7));
  // The 1000th copied record is the original record 7000, with its mark and its n of 14000.
  copy.go_to(1000);
  EXPECT_TRUE(copy.deleted());
  EXPECT_EQ(copy.get("n").number().value(), 2.0 * 7000);
}

}  // namespace
}  // namespace platform
