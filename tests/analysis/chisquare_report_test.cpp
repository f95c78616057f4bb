#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/significance_cities.h"

namespace {

using significance_test::City;
using significance_test::SignificanceTest;
using testing_support::read_file;

// The bytes of "chisq.txt" for a sum text, a count text and a threshold text.
std::string report(const std::string& sum, const std::string& count,
                   const std::string& threshold) {
  return "\n    The chisquare value is " + sum +
         "\n    The N of cases is      " + count +
         "\n"
         "\n    This information is written to the file chisq.txt. "
         "\n    The input file for gps-visualizer is inp_chsq.txt. "
         "\n"
         "\n    In this case all citations equal or above " +
         threshold +
         "\n    are included given the parameters chosen (percentile)."
         "\n";
}

class ChisquareReportTest : public SignificanceTest {
 protected:
  // As the run reaches the report: map 2 written with the console off.
  void report_after_map() {
    analysis::write_residual_map(run);
    analysis::chisquare_report(run);
  }
};

TEST_F(ChisquareReportTest, SumsTheSquaredResidualsOfTheMappedCities) {
  struct Case {
    const char* name;
    std::vector<double> residuals;
    const char* sum;
    const char* count;
  };
  const std::vector<Case> cases = {
      {"no mapped city", {}, "         0", "         0"},
      {"all residuals 0", {0, 0, 0}, "      0.00", "         3"},
      {"one residual", {2.389}, "      5.71", "         1"},
      {"kept to 2 decimals at the end",
       {1.111, 1.111, 1.111},
       "      3.70",
       "         3"},  // 3 x 1.234321
      {"wider than 10", {3513.09, 62.27}, "12345678.90", "         2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    for (double r : c.residuals) add_city({.residual = r});
    // Outside the map condition: neither summed nor counted.
    add_city({.desc = 0, .residual = 50});
    run.vtc = platform::Value("        42");
    report_after_map();
    EXPECT_EQ(read_file("chisq.txt"), report(c.sum, c.count, "42"));
  }
}

TEST_F(ChisquareReportTest, PrintsTheThresholdOfTheLastGroup) {
  struct Case {
    platform::Value vtc;
    const char* text;
  };
  const std::vector<Case> cases = {
      {platform::Value(), ""},     // `core` had no records
      {platform::Value(" "), ""},  // the last group took no item
      {platform::Value("        42"), "42"},
      {platform::Value("     12.50"), "12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    add_city({.residual = 2.389});
    run.vtc = c.vtc;
    report_after_map();
    EXPECT_EQ(read_file("chisq.txt"),
              report("      5.71", "         1", c.text));
  }
}

TEST_F(ChisquareReportTest, ShowsTheReportThenWaitsWithTheFileClosed) {
  add_city({.residual = 2.389});
  add_city({.observed = 0, .expected = 10, .residual = -3.162});
  run.vtc = platform::Value("         7");
  report_after_map();

  const std::string expected = report("     15.71", "         2", "7");
  EXPECT_EQ(read_file("chisq.txt"), expected);
  EXPECT_EQ(screen.clears, 1);
  EXPECT_EQ(screen.waits, 1);
  // The same nine lines on the screen, nothing of map 2 before them.
  const std::vector<std::string> shown = {
      "    The chisquare value is      15.71",
      "    The N of cases is               2",
      "",
      "    This information is written to the file chisq.txt. ",
      "    The input file for gps-visualizer is inp_chsq.txt. ",
      "",
      "    In this case all citations equal or above 7",
      "    are included given the parameters chosen (percentile).",
      ""};
  EXPECT_EQ(screen.lines, shown);
  // The console stays on for the rest of the run; no file is open.
  EXPECT_TRUE(run.out.console());
  EXPECT_FALSE(run.out.alternate());
  run.out.line("after the report");
  EXPECT_EQ(read_file("chisq.txt"), expected);
  // Area 3 keeps the map's filter and order for the z-test.
  EXPECT_EQ(run.db.current_number(), 3);
  EXPECT_NE(cities().filter(), nullptr);
}

}  // namespace
