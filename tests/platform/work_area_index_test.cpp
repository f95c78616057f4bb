#include "platform/work_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/dbf_bytes.h"
#include "support/error_checks.h"
#include "support/scratch_dir.h"
#include "support/work_area_fixture.h"
#include "support/work_area_walk.h"

namespace platform {
namespace {

using testing_support::holds_no_error;
using testing_support::read_file;
using testing_support::walk;
using testing_support::WorkAreaTest;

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

}  // namespace
}  // namespace platform
