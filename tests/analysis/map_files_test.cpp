/*
 * Tests two routines. write_map writes a header line and the cities that pass the map condition to
 * "temp.txt", largest first. copy_map turns "temp.txt" into the named map file: it drops the one
 * leading line feed, every code 26 byte and the blanks at the very end, and replaces any older map
 * whole. With no "temp.txt", copy_map leaves an empty map. The write tests read "temp.txt" back,
 * and the last one passes it on to copy_map in that order.
 */
#include "analysis/map_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/maps_tables.h"
#include "support/scratch_dir.h"
#include "support/stage_fixture.h"

namespace {

using platform::Value;
using testing_support::read_file;
using testing_support::write_file;

// A finished city line, used as record text after the header in the copy cases.
const std::string kLine = "W,52.16,4.49,Leiden,number = 120,red,4.79,,";
const std::string kLine2 = "W,48.85,2.35,Paris,number = 99,cyan,4.60,,";

struct CopyCase {
  const char* name;
  std::string temp;  // "temp.txt" as the channel wrote it
  std::string map;   // the map file
};

// Each case runs in a scratch folder of its own inside the fixture's.
using CopyMapTest = testing_support::StageTest;

// Each case gets a fresh scratch folder, so no case sees an earlier case's temp or map file.
// "empty header alone" gives "" because only the first line feed is dropped. "no leading line
// feed" shows that nothing else is cut from the start.
TEST_F(CopyMapTest, MapFileIsTempWithoutLeadingLineFeedEofMarksOrFinalBlanks) {
  const std::string h40(40, 'H');
  const std::vector<CopyCase> cases = {
      // The header stays whole on its own line, whatever its length.
      {"header of 7", "\nheader7\n" + kLine, "header7\n" + kLine},
      {"header of 8", "\nheader_8\n" + kLine, "header_8\n" + kLine},
      {"header of 9", "\nheader__9\n" + kLine, "header__9\n" + kLine},
      {"header of 40", "\n" + h40 + "\n" + kLine + "\n" + kLine2,
       h40 + "\n" + kLine + "\n" + kLine2},
      {"9th character blank", "\nname,lat x\n" + kLine, "name,lat x\n" + kLine},
      {"empty header", "\n\n" + kLine, "\n" + kLine},
      {"header alone", "\nname,lat", "name,lat"},
      {"empty header alone", "\n", ""},
      {"empty file", "", ""},
      // End-of-file marks go everywhere; CR and inner blanks stay.
      {"code 26",
       "\nhead\x1A"
       "er\nW,1\x1A,2,,\x1A",
       "header\nW,1,2,,"},
      {"CR kept", "\nheader\r\nW,a\rb,,", "header\r\nW,a\rb,,"},
      {"blanks at the end", "\nheader\nW,x,,   ", "header\nW,x,,"},
      {"blanks before a final mark", "\nheader\nW,x,,  \x1A ", "header\nW,x,,"},
      {"inner blanks", "\nhe  der\nW, x ,,", "he  der\nW, x ,,"},
      {"no leading line feed", "header\nW,x,,", "header\nW,x,,"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchDir case_dir;
    write_file("temp.txt", c.temp);
    analysis::copy_map("ucities.txt");
    EXPECT_EQ(read_file("ucities.txt"), c.map);
    EXPECT_TRUE(raised_nothing());
  }
}

// The lengths are 522 and 1034, which are 10 plus one or two 512-byte blocks, then 65537, one past
// 65536, then three times 65536. The filler puts blanks in the first 20 of every 97 positions, so
// runs of blanks cross block edges with text after them.
TEST_F(CopyMapTest, LongFilesCopyWholeAcrossBlockBoundaries) {
  // Exact multiples of 512 after the first 10 bytes, and blanks that
  // straddle block boundaries before more text.
  for (size_t length : {size_t{10 + 512}, size_t{10 + 1024}, size_t{70000},
                        size_t{65536 + 1}, size_t{3 * 65536}}) {
    SCOPED_TRACE(length);
    testing_support::ScratchDir case_dir;
    std::string temp = "\nheader\n";
    while (temp.size() < length) temp += (temp.size() % 97 < 20 ? ' ' : 'x');
    // Ends the text with 'z' so that no blanks close the file. The map must then equal the temp
    // with only its leading line feed removed.
    temp.back() = 'z';
    write_file("temp.txt", temp);
    analysis::copy_map("map.txt");
    EXPECT_EQ(read_file("map.txt"), temp.substr(1));
    EXPECT_TRUE(raised_nothing());
  }
}

// The first call finds no "temp.txt" and must still empty the older, longer map. The second shows
// that a map copied from a temp replaces the old one.
TEST_F(CopyMapTest, MissingTempGivesEmptyMapFileAndOldMapIsReplaced) {
  write_file("inp_chsq.txt", "an older map, longer than the new one");
  analysis::copy_map("inp_chsq.txt");
  EXPECT_EQ(read_file("inp_chsq.txt"), "");

  write_file("temp.txt", "\nheader");
  analysis::copy_map("inp_chsq.txt");
  EXPECT_EQ(read_file("inp_chsq.txt"), "header");
}

class WriteMapTest : public testing_support::StageTest {
 protected:
  void SetUp() override {
    // Area 1 holds two header lines, but only the first is written, with its trailing blanks gone.
    // The cities' counts are 10, 30, 10, 9 and 30.
    maps_test::open_map_tables(run.db, {"Name,Lat,Long   ", "W,ignored"},
                               {{" 1.5 ", "2", " Alpha ", "", 10, 0, 0},
                                {"3", "4", "Beta", "", 30, 0, 0},
                                {"5", "6", "Gamma", "", 10, 0, 0},
                                {"7", "8", "Delta", "", 9, 0, 0},
                                {"9", "10", "Eps", "", 30, 0, 0}});
  }

  // The callback ends each city line with the fixed texts "d", "c" and "w", so the test checks
  // only the order and which cities are chosen.
  std::string write() {
    platform::WorkArea& cities = run.db.area(2);
    analysis::write_map(run, run.db.area(1), cities, [&cities]() {
      return analysis::waypoint_line(cities, "d", "c", "w");
    });
    return read_file("temp.txt");
  }
};

// With vsize 10, Delta (9) drops out. Beta and Eps (30) come first in record order, then Alpha and
// Gamma (10). " 1.5 " and " Alpha " come out without their blanks. Afterwards the cities' area is
// at end of file and still holds the condition as its filter.
TEST_F(WriteMapTest, HeaderThenShownCitiesLargestFirstTiesInRecordOrder) {
  run.vsize = Value::integer(10);
  EXPECT_EQ(write(),
            "\nName,Lat,Long"
            "\nW,3,4,Beta,d,c,w,,"
            "\nW,9,10,Eps,d,c,w,,"
            "\nW,1.5,2,Alpha,d,c,w,,"
            "\nW,5,6,Gamma,d,c,w,,");
  platform::WorkArea& cities = run.db.area(2);
  EXPECT_TRUE(cities.eof());
  ASSERT_NE(cities.filter(), nullptr);
  EXPECT_EQ(cities.filter()->text, "desc >= vsize .and. observed >= vobs");

  // The alternate file is closed: later lines reach no file.
  run.out.line("later");
  EXPECT_EQ(read_file("temp.txt").find("later"), std::string::npos);
}

// The condition reads run.vsize and run.vobs at each test() call, not when it is built. Delta,
// with 9 items and observed 0, passes at vsize 1 and fails at vsize 10. At vsize 9 it fails once
// vobs is 1.
TEST_F(WriteMapTest, ConditionReadsTheVariablesAtEveryTest) {
  run.vsize = Value::integer(1);
  run.vobs = Value::integer(0);
  write();
  platform::WorkArea& cities = run.db.area(2);
  platform::Condition condition = analysis::map_condition(run, cities);
  cities.go_to(4);  // Delta, 9 items, observed blank (0)
  EXPECT_TRUE(condition.test());
  run.vsize = Value::integer(10);
  EXPECT_FALSE(condition.test());
  run.vsize = Value::integer(9);
  run.vobs = Value::integer(1);
  EXPECT_FALSE(condition.test());
  // With vobs above 0 before any count exists, only the header is written.
  EXPECT_EQ(write(), "\nName,Lat,Long");
}

// Area 1 now holds a "lines" table with no records, so the header is an empty line. The temp
// starts with two line feeds and the map with one.
TEST_F(WriteMapTest, EmptyLinesGiveAnEmptyHeaderLine) {
  maps_test::make_table(run.db, 1, "lines", {{"line", 'C', 150, 0}}, {});
  run.db.select(1).use("lines");
  run.vsize = Value::integer(30);
  EXPECT_EQ(write(), "\n\nW,3,4,Beta,d,c,w,,\nW,9,10,Eps,d,c,w,,");
  analysis::copy_map("ucities.txt");
  EXPECT_EQ(read_file("ucities.txt"),
            "\nW,3,4,Beta,d,c,w,,\nW,9,10,Eps,d,c,w,,");
}

}  // namespace
