/*
 * Checks width_and_rank on the city table of area 2. The rank of a city is the share of cities
 * whose desc is at or below its own, stored as a percentage with two decimals. Its width is the
 * natural log of desc, with 0 for values up to 1. The rank helper builds an empty city table
 * through the earlier stages, appends cities directly, and reads them back after the stage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/stages.h"
#include "platform/value.h"
#include "support/cities_scratch.h"
#include "support/scratch_dir.h"

namespace {

using cities_test::CityStageTest;
using cities_test::read_cities;
using testing_support::write_file;

class WidthAndRankTest : public CityStageTest {
 protected:
  // An empty city table from the earlier stages, then one city per count
  // with `desc` stored directly, then widths and ranks.
  std::vector<cities_test::City> rank(const std::vector<int>& counts) {
    // An empty waypoint file gives a city table with no records, so only the cities appended below
    // are ranked.
    write_file("inp_gps.txt", "");
    analysis::waypoint_import(run);
    analysis::city_table(run);
    auto& cities = run.db.area(2);
    for (size_t i = 0; i < counts.size(); ++i) {
      cities.append_blank();
      cities.put("city", platform::Value("C" + std::to_string(i)));
      cities.put("desc", platform::Value::integer(counts[i]));
    }
    analysis::width_and_rank(run);
    EXPECT_TRUE(cities.eof());
    return read_cities(run);
  }

  std::vector<std::string> ranks(const std::vector<int>& counts) {
    std::vector<std::string> out;
    for (const auto& c : rank(counts)) out.push_back(c.percrank);
    return out;
  }
};

TEST_F(WidthAndRankTest, RanksCountEveryCityAtOrBelow) {
  struct Case {
    const char* what;
    std::vector<int> counts;
    std::vector<std::string> ranks;
  };
  const Case cases[] = {
      {"three different counts", {20, 10, 30}, {" 66.67", " 33.33", "100.00"}},
      {"equal counts share a rank", {5, 10, 5}, {" 66.67", "100.00", " 66.67"}},
      {"a single city", {7}, {"100.00"}},
      {"all equal", {3, 3, 3, 3}, {"100.00", "100.00", "100.00", "100.00"}},
      {"zero and negative counts rank like others",
       {0, -4, 2, 0},
       {" 75.00", " 25.00", "100.00", " 75.00"}},
      {"no cities", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ranks(c.counts), c.ranks);
  }
}

TEST_F(WidthAndRankTest, SmallestOf32RoundsHalfAwayFromZero) {
  std::vector<int> counts;
  for (int i = 32; i >= 1; --i) counts.push_back(i * 3);
  const auto r = ranks(counts);
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(r.back(), "  3.13");  // 100 / 32 = 3.125
  EXPECT_EQ(r[30], "  6.25");
  EXPECT_EQ(r.front(), "100.00");
}

TEST_F(WidthAndRankTest, WidthIsTheLogarithmOfTheCount) {
  // ln 100 = 4.605 shows as 4.61 and ln 2 = 0.693 as 0.69, while counts of 1, 0 and -3 all give
  // 0.00.
  const auto cities = rank({1, 100, 99999, 0, -3, 2});
  std::vector<std::string> widths;
  for (const auto& c : cities) widths.push_back(c.width);
  EXPECT_EQ(widths, (std::vector<std::string>{" 0.00", " 4.61", "11.51",
                                              " 0.00", " 0.00", " 0.69"}));
  EXPECT_TRUE(raised_nothing());
}

TEST_F(WidthAndRankTest, RanksTheMergedCitiesOfAWaypointFile) {
  // Paris appears twice, and after the merge its desc is 5 + 15 = 20. That lies between Lyon's 10
  // and Nice's 30, so Paris ranks 2 / 3.
  write_file(
      "inp_gps.txt",
      "h\nW,1,2,Lyon,10,\nW,1,2,Paris,5,\nW,1,2,Nice,30,\nW,1,2,Paris,15,\n");
  analysis::waypoint_import(run);
  analysis::city_table(run);
  analysis::countries_and_merge(run);
  analysis::width_and_rank(run);
  std::vector<std::string> ranks;
  for (const auto& c : read_cities(run))
    ranks.push_back(c.city + " " + c.percrank);
  EXPECT_EQ(ranks, (std::vector<std::string>{"Lyon  33.33", "Paris  66.67",
                                             "Nice 100.00"}));
}

}  // namespace
