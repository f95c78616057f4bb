/*
 * Tests the stage that writes, to "ucities.txt", one map line for each city that meets the size
 * and observed-count condition, with its colour picked by rank. SetUp opens the same city tables
 * before every test. Each test sets the run's vsize and vobs, calls map_by_size and compares the
 * whole text of the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "analysis/stages.h"
#include "support/maps_tables.h"
#include "support/scratch_dir.h"
#include "support/stage_fixture.h"

namespace {

using platform::Value;
using testing_support::read_file;

class MapBySizeTest : public testing_support::StageTest {
 protected:
  // Each row's last number sits just above or below a colour boundary, so the expected colours
  // show which side of each boundary a value falls on. "Almost" at 98.996 is read back as 99.00,
  // so it gets red like "Red", not fuchsia like 95.00.
  void SetUp() override {
    // Rank boundaries, read back from the 2-decimal field.
    maps_test::open_map_tables(
        run.db, {"name,lat"},
        {{"52.16", "4.49", "Leiden", "", 120, 4.79, 99.50},
         {"1", "2", "Red", "", 100, 4.61, 99.00},
         {"1", "2", "Fuchsia", "", 90, 4.5, 95.00},
         {"1", "2", "Almost", "", 90, 4.5, 98.996},
         {"1", "2", "Pink", "", 80, 4.38, 90.00},
         {"1", "2", "Orange", "", 70, 4.25, 75.00},
         {"1", "2", "Cyan", "", 60, 4.09, 50.00},
         {"1", "2", "Blue", "", 50, 3.91, 49.99},
         {"1", "2", "Tiny", "", 1, 0, 0}});
  }
};

TEST_F(MapBySizeTest, ColoursByRankNumberAndWidthText) {
  run.vsize = Value::integer(1);
  analysis::map_by_size(run);
  EXPECT_EQ(read_file("ucities.txt"),
            "name,lat\n"
            "W,52.16,4.49,Leiden,number = 120,red,4.79,,\n"
            "W,1,2,Red,number = 100,red,4.61,,\n"
            "W,1,2,Fuchsia,number = 90,fuchsia,4.50,,\n"
            "W,1,2,Almost,number = 90,red,4.50,,\n"
            "W,1,2,Pink,number = 80,pink,4.38,,\n"
            "W,1,2,Orange,number = 70,orange,4.25,,\n"
            "W,1,2,Cyan,number = 60,cyan,4.09,,\n"
            "W,1,2,Blue,number = 50,blue,3.91,,\n"
            "W,1,2,Tiny,number = 1,blue,0.00,,");
  // The console is off from here on: nothing reached the screen.
  EXPECT_FALSE(run.out.console());
  EXPECT_TRUE(screen.lines.empty());
  EXPECT_TRUE(raised_nothing());
}

TEST_F(MapBySizeTest, OnlyTheHeaderWhenNoCityMeetsTheCondition) {
  struct Case {
    int vsize;
    int vobs;
  };
  // vsize 121 is one above Leiden's 120, the largest count. vobs 1 passes no row here, because no
  // city has an observed count above 0. In both cases the file holds only the header, with no line
  // feed after it.
  for (const Case c : {Case{121, 0}, Case{1, 1}}) {
    // Packs both fields into one trace number: vsize 121 with vobs 0 shows as 1210.
    SCOPED_TRACE(c.vsize * 10 + c.vobs);
    run.vsize = Value::integer(c.vsize);
    run.vobs = Value::integer(c.vobs);
    analysis::map_by_size(run);
    EXPECT_EQ(read_file("ucities.txt"), "name,lat");
  }
}

}  // namespace
