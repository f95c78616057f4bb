/*
 * Tests the stage that merges duplicate cities after waypoint_import and city_table have filled
 * the city table. Records with the same name keep the first one's place and coordinates and get
 * the summed count; a sum not above 0 becomes 1. Records with blank names are dropped. When
 * geo.dbf is present, its countries are given to the waypoint lines by position, and the country
 * becomes part of what must match. Other tests check an unusable geo.dbf, sums too wide for the
 * count field, and the city.idx order left on area 2.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/cities_scratch.h"
#include "support/dbf_bytes.h"
#include "support/scratch_dir.h"

namespace {

using cities_test::City;
using cities_test::CityStageTest;
using cities_test::overflow;
using cities_test::read_cities;
using cities_test::write_geo;
using platform::ErrorKind;
using testing_support::dbf_bytes;
using testing_support::DbfField;
using testing_support::ExpectedError;
using testing_support::write_file;

class CountriesAndMergeTest : public CityStageTest {
 protected:
  // Runs the stages up to the merge on a header and these waypoint lines.
  std::vector<City> merge(const std::vector<std::string>& waypoints) {
    // Because the first kept line is always the header, this header line lets every given waypoint
    // become a record.
    std::string input = "type,latitude,longitude,name,desc\n";
    for (const auto& w : waypoints) input += w + "\n";
    write_file("inp_gps.txt", input);
    analysis::waypoint_import(run);
    analysis::city_table(run);
    analysis::countries_and_merge(run);
    return read_cities(run);
  }

  // "name:desc" for every city, in record order.
  static std::vector<std::string> summary(const std::vector<City>& cities) {
    std::vector<std::string> out;
    for (const auto& c : cities) {
      std::string desc = c.desc;
      desc.erase(0, desc.find_first_not_of(' '));
      out.push_back(c.city + (c.country.empty() ? "" : "/" + c.country) + ":" +
                    desc);
    }
    return out;
  }
};

// The count follows "number = ", which city_table reads as the description, and the trailing
// commas end the description field.
std::string waypoint(const std::string& name, int count,
                     const std::string& lat = "1") {
  return "W," + lat + ",2," + name + ",number = " + std::to_string(count) +
         ",,,";
}

TEST_F(CountriesAndMergeTest, MergesDuplicatesWithoutCountries) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> cities;
  };
  // Names compare case-sensitively, but "Paris " matches "Paris" once stored blank-padded. "123"
  // loses all its characters as a name, so it is dropped like "". In the three-line case, X stays
  // at its first place, third, with 1+2+3 = 6.
  const Case cases[] = {
      {"Paris twice",
       {waypoint("Lyon", 3), waypoint("Paris", 10), waypoint("Nice", 1),
        waypoint("Paris", 5)},
       {"Lyon:3", "Paris:15", "Nice:1"}},
      {"a first line of 0 still sums the others",
       {waypoint("Paris", 0), waypoint("Paris", 5), waypoint("Paris", 10)},
       {"Paris:15"}},
      {"a group whose sum is not above 0 gets 1",
       {waypoint("Paris", 0), waypoint("Paris", -2), waypoint("Lyon", -1),
        waypoint("Lyon", 1)},
       {"Paris:1", "Lyon:1"}},
      {"single lines of 0 and -3 get 1, 57 stays",
       {waypoint("A", 0), waypoint("B", -3), waypoint("C", 57)},
       {"A:1", "B:1", "C:57"}},
      {"case counts, trailing blanks do not",
       {waypoint("Paris", 1), waypoint("PARIS", 2), waypoint("Paris ", 4)},
       {"Paris:5", "PARIS:2"}},
      {"three lines at records 3, 5 and 9",
       {waypoint("A", 1), waypoint("B", 1), waypoint("X", 1), waypoint("C", 1),
        waypoint("X", 2), waypoint("D", 1), waypoint("E", 1), waypoint("F", 1),
        waypoint("X", 3), waypoint("G", 1)},
       {"A:1", "B:1", "X:6", "C:1", "D:1", "E:1", "F:1", "G:1"}},
      {"blank names are dropped",
       {waypoint("", 4), waypoint("123", 5), waypoint("A", 1)},
       {"A:1"}},
      {"Cambridge of two countries becomes one",
       {waypoint("Cambridge", 99), waypoint("Cambridge", 100)},
       {"Cambridge:199"}},
      {"no cities", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(merge(c.lines)), c.cities);
  }
  EXPECT_TRUE(raised_nothing());
}

// The merged Paris keeps the latitude of its first line (48.85, not 99.9) and the sum 10+5.
TEST_F(CountriesAndMergeTest, KeepsTheFirstLinesCoordinates) {
  const auto cities =
      merge({waypoint("Lyon", 1, "45"), waypoint("Paris", 10, "48.85"),
             waypoint("Paris", 5, "99.9")});
  ASSERT_EQ(cities.size(), 2u);
  EXPECT_EQ(cities[1].latit, "48.85");
  EXPECT_EQ(cities[1].desc, "   15");
}

TEST_F(CountriesAndMergeTest, MergesByCityAndCountryWithGeo) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> countries;
    std::vector<std::string> cities;
  };
  // Countries go to waypoint lines by position, blank-named lines included: in that case Y falls
  // on the dropped line and B gets Z. Cambridge/UK sums 99+1 = 100, while Cambridge/USA stays
  // apart. With fewer countries, the B lines have none, so they still merge to 3.
  const Case cases[] = {
      {"Cambridge in two countries",
       {waypoint("Cambridge", 99), waypoint("Paris", 1),
        waypoint("Cambridge", 100), waypoint("Cambridge", 1)},
       {"UK", "France", "USA", "UK"},
       {"Cambridge/UK:100", "Paris/France:1", "Cambridge/USA:100"}},
      {"a leading blank makes another country",
       {waypoint("Lyon", 1), waypoint("Lyon", 2)},
       {"France", " France"},
       {"Lyon/France:1", "Lyon/ France:2"}},
      {"a blank name keeps its place for the countries",
       {waypoint("A", 1), waypoint("", 1), waypoint("B", 1)},
       {"X", "Y", "Z"},
       {"A/X:1", "B/Z:1"}},
      {"fewer countries than cities",
       {waypoint("A", 1), waypoint("B", 1), waypoint("B", 2)},
       {"X"},
       {"A/X:1", "B:3"}},
      {"more countries than cities",
       {waypoint("A", 1)},
       {"X", "Y", "Z"},
       {"A/X:1"}},
      {"no cities", {}, {"X"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_geo(c.countries);
    EXPECT_EQ(summary(merge(c.lines)), c.cities);
  }
  EXPECT_TRUE(raised_nothing());
}

TEST_F(CountriesAndMergeTest, LongCountryIsReportedAndCut) {
  const std::string long_country = std::string(40, 'K') + "LMN";
  write_geo({long_country}, 60);
  const auto cities = merge({waypoint("A", 1)});
  // The 43-character country overflows COUNTRY's 40 characters, is reported, and is stored cut to
  // its first 40.
  EXPECT_TRUE(raised(
      {overflow("'KKKKKKKKKKKKKKKKKKKK...' trimmed lenght=43 > C40.0 field")}));
  ASSERT_EQ(cities.size(), 1u);
  EXPECT_EQ(cities[0].country, std::string(40, 'K'));
}

// Whatever goes wrong with geo.dbf, the merge by name alone still gives A:3 and B:1.
TEST_F(CountriesAndMergeTest, UnusableGeoRaisesErrorsAndTheMergeGoesOn) {
  struct Case {
    const char* what;
    std::string geo;
    std::vector<ExpectedError> open;  // raised when `geo` is opened
    ExpectedError read;               // raised for each city's country
  };
  const ExpectedError no_table = {ErrorKind::kRuntime, 322,
                                  "No database opened"};
  const auto table = [](const DbfField& field) {
    return dbf_bytes({.fields = {field}, .records = {{"X"}, {"Y"}}});
  };
  const Case cases[] = {
      {"no field country",
       table({"land", 'C', 40}),
       {},
       {ErrorKind::kRuntime, 306, "field 'country' not found"}},
      {"a field of width 0",
       table({"country", 'C', 0}),
       {{ErrorKind::kRuntime, 21, "geo.dbf: field COUNTRY has width 0"}},
       no_table},
      {"not a table",
       "\x03garbage",
       {{ErrorKind::kRuntime, 21,
         "geo.dbf: file of 8 bytes is shorter than a table header"}},
       no_table},
      {"an empty file",
       "",
       {{ErrorKind::kRuntime, 21,
         "geo.dbf: file of 0 bytes is shorter than a table header"}},
       no_table},
  };
  // Each of the three cities stores the nothing its country read gave.
  const ExpectedError store = {ErrorKind::kRuntime, 205,
                               "FieldPut() or REPLACE...: character field "
                               "COUNTRY takes no value of this kind"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("geo.dbf", c.geo);
    EXPECT_EQ(
        summary(merge({waypoint("A", 1), waypoint("A", 2), waypoint("B", 1)})),
        (std::vector<std::string>{"A:3", "B:1"}));
    std::vector<ExpectedError> expected = c.open;
    // There are three city records before the merge, so the read error and then the store error
    // come once for each, after any errors from opening.
    for (int city = 0; city < 3; ++city)
      expected.insert(expected.end(), {c.read, store});
    EXPECT_TRUE(raised(expected));
  }
}

// 60000 and 50000 each fit five digits, but their sum of 110000 does not, so A's count is stored
// blank and B's stays 2.
TEST_F(CountriesAndMergeTest, SumTooWideIsReportedAndLeftBlank) {
  const auto cities =
      merge({waypoint("A", 60000), waypoint("A", 50000), waypoint("B", 2)});
  EXPECT_TRUE(raised({overflow("110000.00 = 110000 > N5.0 field")}));
  ASSERT_EQ(cities.size(), 2u);
  EXPECT_EQ(cities[0].desc, "     ");
  EXPECT_EQ(cities[1].desc, "    2");
}

// After the merge, area 2 holds two records ordered by city.idx: Amsterdam, record 2, comes before
// Paris, record 1, which keeps the place of the first Paris line.
TEST_F(CountriesAndMergeTest, LeavesTheIndexCityInControl) {
  write_file("inp_gps.txt", "h\n" + waypoint("Paris", 1) + "\n" +
                                waypoint("Amsterdam", 1) + "\n" +
                                waypoint("Paris", 1) + "\n");
  analysis::waypoint_import(run);
  analysis::city_table(run);
  analysis::countries_and_merge(run);
  auto& cities = run.db.area(2);
  EXPECT_EQ(cities.reccount(), 2u);
  cities.go_top();
  EXPECT_EQ(cities.recno(), 2u);  // Amsterdam first in key order
  EXPECT_FALSE(cities.deleted());
  cities.skip();
  EXPECT_EQ(cities.recno(), 1u);
  EXPECT_TRUE(testing_support::exists("city.idx"));
}

}  // namespace
