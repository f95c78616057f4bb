/*
 * Checks zscore_map, which writes map 3 to "temp.txt" and "ztest.txt" and a semicolon-separated
 * coordinate list to "stata.txt", showing every line on the console. It runs after
 * write_residual_map, which leaves area 3 filtered to the mapped cities and ordered by desc. The
 * map reads each city's stored z-score and expected count for its colour and its stars. The last
 * test runs every stage from the residual map to map 3 in the run's order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/significance_cities.h"

namespace {

using significance_test::City;
using significance_test::SignificanceTest;
using testing_support::read_file;

class ZscoreMapTest : public SignificanceTest {
 protected:
  // As the run reaches map 3: map 2 left area 3 filtered and ordered, the
  // report switched the console on for good.
  void run_zscore_map() {
    analysis::write_residual_map(run);
    run.out.set_console(true);
    analysis::zscore_map(run);
  }
};

TEST_F(ZscoreMapTest, WritesMapThreeAndTheCoordinateList) {
  add_city({.latit = "52.16",
            .longit = "4.49",
            .city = "Leiden",
            .country = "Netherlands",
            .desc = 120,
            .observed = 20,
            .expected = 10.0,
            .zscore = 1.980});
  add_city({.latit = " 48.85",
            .longit = "2.35 ",
            .city = "Paris",
            .country = " France",
            .desc = 300,
            .observed = 3,
            .expected = 4.5,
            .zscore = -0.7});
  add_city({.latit = "50.85",
            .longit = "4.35",
            .city = "Bruxelles",
            .country = "Belgique; Belgie, Belgien",
            .desc = 120,
            .observed = 5,
            .expected = 5.0});

  // Width is |observed - expected| + 1, so Paris gets 2.5000, Leiden 11.0000 and Bruxelles 1.0000.
  // Paris leads with the largest desc, and Leiden precedes Bruxelles by record order at equal
  // desc.
  run_zscore_map();
  const std::string map =
      std::string(kHeader) +
      "\nW,48.85,2.35,Paris, top-10% (obs/exp)= (3/4.5),OrangeRed,2.5000,,"
      "\nW,52.16,4.49,Leiden, top-10% (obs/exp)= (20/10.0)*,DarkGreen,"
      "11.0000,,"
      "\nW,50.85,4.35,Bruxelles, top-10% (obs/exp)= (5/5.0),Grey,1.0000,,";
  // Coordinates lose their surrounding blanks, and city and country are joined with ", ". The
  // country keeps its own leading blank and inner punctuation. In the map, Leiden's star sits
  // right after the bracket, unlike the " *" of the residual map.
  const std::string stata =
      "\nlatitude;longitude;city"
      "\n48.85;2.35;Paris,  France"
      "\n52.16;4.49;Leiden, Netherlands"
      "\n50.85;4.35;Bruxelles, Belgique; Belgie, Belgien";
  EXPECT_EQ(read_file("temp.txt"), "\n" + map);
  // "ztest.txt" holds the text of "temp.txt" without its leading line break.
  EXPECT_EQ(read_file("ztest.txt"), map);
  EXPECT_EQ(read_file("stata.txt"), stata);

  // Every line of the map and of the list is shown as it is written.
  std::string shown;
  for (const std::string& line : screen.lines) shown += "\n" + line;
  EXPECT_EQ(shown, "\n" + map + stata);
  EXPECT_EQ(run.db.current_number(), 3);
  EXPECT_NE(cities().filter(), nullptr);
  EXPECT_FALSE(run.out.alternate());
}

// The colours themselves are significance_test's; here the map reads them
// from the stored fields and marks a city with one star per level past
// 1.96, 2.576 and 3.29.
TEST_F(ZscoreMapTest, MarksOneStarPerLevelOfSignificance) {
  struct Case {
    std::optional<double> zscore;
    double expected;
    const char* tail;  // mark and colour
  };
  const std::vector<Case> cases = {
      {1.980, 4.9999, "),LimeGreen,"},
      {1.980, 5.0, ")*,DarkGreen,"},
      {1.959, 5.0, "),LightGreen,"},
      {1.960, 5.0, ")*,DarkGreen,"},  // reads back above 1.96
      {-1.960, 5.0, ")*,Red,"},
      {2.576, 5.0, ")*,DarkGreen,"},  // reads back exactly: not past it
      {-2.576, 5.0, ")*,Red,"},
      {2.577, 5.0, ")**,DarkGreen,"},
      {-2.600, 5.0, ")**,Red,"},
      {3.290, 5.0, ")**,DarkGreen,"},
      {-3.290, 5.0, ")**,Red,"},
      {3.500, 5.0, ")***,DarkGreen,"},
      {-4.588, 20.0, ")***,Red,"},
      {4.000, 3.0, "),LimeGreen,"},  // never marked below 5 expected
      {-4.000, 3.0, "),OrangeRed,"},
      {std::nullopt, 50.0, "),Grey,"},  // passed over by the z-test
  };
  // Falling desc values keep the lines in case order for the walk below.
  int desc = 1000;
  for (const Case& c : cases) {
    add_city({.desc = desc--,
              .observed = 5,
              .expected = c.expected,
              .zscore = c.zscore});
  }
  run_zscore_map();
  const std::string map = read_file("ztest.txt");
  // at starts on the break that ends the header, and each step takes the text up to the next
  // break.
  size_t at = map.find('\n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail + std::string(" ") +
                 std::to_string(c.zscore.value_or(99)));
    ASSERT_NE(at, std::string::npos);
    const size_t end = map.find('\n', at + 1);
    const std::string line = map.substr(at + 1, end - at - 1);
    EXPECT_NE(line.find(c.tail), std::string::npos) << line;
    at = end;
  }
  // No break remains after the last case, so the map has exactly one line per case.
  EXPECT_EQ(at, std::string::npos);
}

TEST_F(ZscoreMapTest, NoMappedCityLeavesTheHeadersAlone) {
  // vsize 1000 exceeds the only desc, so no city is mapped and each file keeps only its header.
  run.vsize = platform::Value::integer(1000);
  add_city({.desc = 50});
  run_zscore_map();
  EXPECT_EQ(read_file("temp.txt"), "\n" + std::string(kHeader));
  EXPECT_EQ(read_file("ztest.txt"), kHeader);
  EXPECT_EQ(read_file("stata.txt"), "\nlatitude;longitude;city");
}

TEST_F(ZscoreMapTest, WithoutCountriesEveryCityIsBelowExpectation) {
  // Without "geo.dbf" every country is blank and no address matches a city:
  // every observed count is 0, so every tested score is negative.
  for (int desc : {200, 100, 50}) {
    // Expected counts of 20, 10 and 5 with observed 0 give stored z-scores of -4.588, -3.244 and
    // -2.294. That means three, two and one star, all Red, with widths 21, 11 and 6.
    add_city({.city = "City" + std::to_string(desc),
              .desc = desc,
              .expected = desc / 10.0});
  }
  // The stages run in the order of a full run: map 2, the chi-square report, the copy of map 2,
  // the z-test and map 3.
  analysis::write_residual_map(run);
  analysis::chisquare_report(run);
  analysis::copy_residual_map(run);
  analysis::z_test(run);
  analysis::zscore_map(run);

  const std::string label = " top-10% (obs/exp)= (0/";
  EXPECT_EQ(read_file("ztest.txt"), std::string(kHeader) +
                                        "\nW,52.09,5.12,City200," + label +
                                        "20.0)***,Red,21.0000,,"
                                        "\nW,52.09,5.12,City100," +
                                        label +
                                        "10.0)**,Red,11.0000,,"
                                        "\nW,52.09,5.12,City50," +
                                        label + "5.0)*,Red,6.0000,,");
  EXPECT_EQ(read_file("stata.txt"),
            "\nlatitude;longitude;city"
            "\n52.09;5.12;City200, "
            "\n52.09;5.12;City100, "
            "\n52.09;5.12;City50, ");
  EXPECT_EQ(stored_zscore(1), "   -4.588");
  EXPECT_EQ(stored_zscore(2), "   -3.244");
  EXPECT_EQ(stored_zscore(3), "   -2.294");
}

}  // namespace
