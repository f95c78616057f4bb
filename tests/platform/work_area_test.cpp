/*
 * Tests a work area at its edges: the record past the end, an area with no table open, a damaged
 * table file, and a table created from a structure description. Past the end, reads return blanks
 * and zeros of the field's width. With no table, every operation raises error 322 and changes
 * nothing.
 */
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
using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::write_file;

using testing_support::WorkAreaTest;

TEST_F(WorkAreaTest, EndOfTableReadsBlankAndCountsPlusOne) {
  WorkArea& a = make_table(1, "t", {{"abc", 1.5}, {"def", 2.5}});
  // Any number outside 1..2, whether zero, negative or too large, lands on record 3 (reccount + 1)
  // at eof, whose fields read blank.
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
  // Record 2 is marked, but the position after the last record never reads as deleted.
  a.skip();  // past the last record
  EXPECT_TRUE(a.eof());
  EXPECT_FALSE(a.deleted());
  EXPECT_TRUE(holds_no_error(errors));
}

TEST_F(WorkAreaTest, EveryOperationOnAnEmptyAreaRaises322AndDoesNothing) {
  WorkArea& a = db.select(2);
  a.use("missing");  // no file: no message, the area stays empty
  EXPECT_TRUE(holds_no_error(errors));
  EXPECT_FALSE(a.used());

  Condition always{[] { return true; }, ".t."};
  // Each operation runs on the empty area and must raise exactly one 322. The queries must also
  // return 0, false or nil.
  const std::vector<std::pair<const char*, std::function<void()>>> operations =
      {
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
          {"replace_all",
           [&] { a.replace_all("x", [] { return Value("y"); }); }},
          {"delete_all", [&] { a.delete_all(); }},
          {"recall_all", [&] { a.recall_all(); }},
          {"sum",
           [&] {
             EXPECT_EQ(a.sum([] { return Value::integer(1); }).number().i, 0);
           }},
          {"count", [&] { EXPECT_EQ(a.count(), 0); }},
          {"index_on",
           [&] {
             a.index_on("i", IndexKey{"x", {"x"}, false});
           }},
          {"seek", [&] { EXPECT_FALSE(a.seek(Value("x"))); }},
          {"found", [&] { EXPECT_FALSE(a.found()); }},
          {"set_filter", [&] { a.set_filter(always); }},
          {"copy_to", [&] { a.copy_to("copy"); }},
          {"append_from_text", [&] { a.append_from_text("in"); }},
      };
  // The input file exists, so append_from_text can fail only because no table is open.
  write_file("in.txt", "line\n");
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    errors.reports.clear();
    operation();
    EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 322,
                                 "No database opened"));
  }
  // The failed copy and index must not have left files behind.
  EXPECT_FALSE(file_exists("copy.dbf"));
  EXPECT_FALSE(file_exists("i.idx"));
}

TEST_F(WorkAreaTest, DamagedTableRaisesItsFaultAndLeavesTheAreaEmpty) {
  write_file("bad.dbf",
             std::string("\x03\x7c\x01\x01", 4));  // a header cut short
  WorkArea& a = db.select(1);
  a.use("bad");
  EXPECT_TRUE(holds_only_error(
      errors, ErrorKind::kRuntime, 21,
      "bad.dbf: file of 4 bytes is shorter than a table header"));
  EXPECT_FALSE(a.used());
}

TEST_F(WorkAreaTest, CreatesFromAStructureDescription) {
  WorkArea& a = db.select(1);
  a.create_structure("temp");
  // 161 = 32 + 4 × 32 + 1, so the structure table has four fields: name, type, length and
  // decimals.
  EXPECT_EQ(read_file("temp.dbf").size(), 161u);
  a.append_blank();
  a.put("field_name", Value("line"));
  a.put("field_type", Value("c"));
  a.put("field_len", Value::integer(150));  // field_dec left blank: 0
  a.append_blank();
  // Marking the second row does not drop it; it still becomes field N.
  a.mark();  // marked rows count as well
  a.put("field_name", Value("n"));
  a.put("field_type", Value("N"));
  a.put("field_len", Value::integer(6));
  a.put("field_dec", Value::integer(2));
  a.create_from("lines", "temp");
  ASSERT_TRUE(a.used());
  EXPECT_EQ(a.alias(), "lines");
  ASSERT_EQ(a.field_count(), 2);
  // The name is stored upper-cased, and the type "c" becomes 'C'.
  EXPECT_EQ(a.field(0).name, "LINE");
  EXPECT_EQ(a.field(0).type, 'C');
  EXPECT_EQ(a.field(0).width, 150);
  EXPECT_EQ(a.field(1).width, 6);
  EXPECT_EQ(a.field(1).decimals, 2);
  // The new table starts empty and at eof.
  EXPECT_EQ(a.reccount(), 0u);
  EXPECT_TRUE(a.eof());
  EXPECT_TRUE(holds_no_error(errors));
}

}  // namespace
}  // namespace platform
