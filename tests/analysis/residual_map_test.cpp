/*
 * Checks how the residual map of cities is written to "temp.txt" and copied to "inp_chsq.txt": the
 * order of its lines, the observed/expected label, the mark, the colour and the width column, and
 * which cities are kept. Each test adds cities, sets the run's size and count thresholds where
 * needed, and reads the files back. The copy holds the same text as "temp.txt" without that file's
 * leading line break.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/significance_cities.h"

namespace {

using significance_test::City;
using significance_test::SignificanceTest;
using testing_support::read_file;

class ResidualMapTest : public SignificanceTest {
 protected:
  // Writes map 2 and copies it; returns the lines of "inp_chsq.txt".
  std::vector<std::string> map_lines() {
    analysis::write_residual_map(run);
    analysis::copy_residual_map(run);
    std::vector<std::string> lines;
    std::string text = read_file("inp_chsq.txt");
    size_t start = 0;
    // Splits on every line break and then pushes the piece after the last break, so the header is
    // always element 0 and a final break would add an empty element.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
  }
};

TEST_F(ResidualMapTest, WritesTheExampleLinesInMapOrder) {
  // Largest `desc` first; equal `desc` in record order.
  add_city({.desc = 100, .observed = 2, .expected = 8.0, .residual = -2.121});
  // Width is |observed - expected| + 1 with four decimals: 12 and 6.1 give 5.9 + 1 = 6.9000, 2 and
  // 8.0 give 7.0000, and 7 and 7.0 give 1.0000.
  add_city({.desc = 300, .observed = 12, .expected = 6.1, .residual = 2.389});
  add_city({.desc = 100, .observed = 7, .expected = 7.0, .residual = 0});
  add_city({.desc = 200, .observed = 3, .expected = 0.5, .residual = 3.536});

  analysis::write_residual_map(run);
  const std::string label = "W,52.09,5.12,Utrecht, top-10% (obs/exp)= (";
  const std::string map =
      std::string(kHeader) + "\n" + label + "12/6.1) *,DarkGreen,6.9000,,\n" +
      label + "3/0.5),LimeGreen,3.5000,,\n" + label +
      "2/8.0) *,Red,7.0000,,\n" + label + "7/7.0),Grey,1.0000,,";
  // "temp.txt" starts with a line break before the header, and the copy checked below holds the
  // same text without it.
  EXPECT_EQ(read_file("temp.txt"), "\n" + map);
  // The map is not copied before the report's key.
  EXPECT_FALSE(platform::file_exists("inp_chsq.txt"));

  analysis::copy_residual_map(run);
  EXPECT_EQ(read_file("inp_chsq.txt"), map);
  EXPECT_EQ(read_file("temp.txt"), "\n" + map);
  // The report and the z-test work on area 3 as the map left it.
  EXPECT_EQ(run.db.current_number(), 3);
  EXPECT_NE(cities().filter(), nullptr);
  EXPECT_TRUE(cities().eof());
  EXPECT_FALSE(run.out.console());
}

// The colours themselves are significance_test's; here the map reads them
// from the stored fields and marks a city past +-1.96 with " *".
TEST_F(ResidualMapTest, MarksByTheStoredResidual) {
  // Stored 1.960 reads back just above 1.96 and -1.960 just below -1.96.
  struct Case {
    double residual;
    double expected;
    const char* colour;
    bool marked;
  };
  const std::vector<Case> cases = {
      {1.959, 5.0, "LightGreen", false}, {1.960, 5.0, "DarkGreen", true},
      {-1.959, 5.0, "Orange", false},    {-1.960, 5.0, "Red", true},
      {3.0, 4.9999, "LimeGreen", false},  // never marked below 5 expected
  };
  // Falling desc values keep the map lines in case order, so line i + 1 after the header belongs
  // to case i.
  int desc = 1000;
  for (const Case& c : cases) {
    add_city({.desc = desc--,
              .observed = 5,
              .expected = c.expected,
              .residual = c.residual});
  }
  const std::vector<std::string> lines = map_lines();
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::to_string(cases[i].residual) + " / " +
                 std::to_string(cases[i].expected));
    const std::string& line = lines[i + 1];
    const std::string tail =
        std::string(cases[i].marked ? ") *," : "),") + cases[i].colour + ",";
    EXPECT_NE(line.find(tail), std::string::npos) << line;
  }
}

TEST_F(ResidualMapTest, WritesTheCountsAndTheWidth) {
  struct Case {
    int observed;
    double expected;
    const char* counts;  // observed/expected
    const char* width;
  };
  // The expected count is printed in five characters with one decimal. 999.95 rounds to 1000.0,
  // which does not fit and shows as *****, while 999.94 gives 999.9. The width is |observed -
  // expected| + 1, so 20 and 123.4567 give 103.4567 + 1 = 104.4567.
  const std::vector<Case> cases = {
      {3, 0.5, "3/0.5", "3.5000"},
      {7, 7.0, "7/7.0", "1.0000"},
      {0, 0.0, "0/0.0", "1.0000"},
      {20, 123.4567, "20/123.5", "104.4567"},
      {1000, 999.94, "1000/999.9", "1.0600"},
      {5, 999.95, "5/*****", "995.9500"},
      {0, 1234.5678, "0/*****", "1235.5678"},
      {123456, 4.0, "123456/4.0", "123453.0000"},
  };
  int desc = 1000;
  for (const Case& c : cases) {
    add_city({.desc = desc--,
              .observed = c.observed,
              .expected = c.expected,
              .residual = 1});
  }
  const std::vector<std::string> lines = map_lines();
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].counts);
    const std::string& line = lines[i + 1];
    EXPECT_NE(line.find(std::string("(obs/exp)= (") + cases[i].counts + ")"),
              std::string::npos)
        << line;
    const std::string end = std::string(",") + cases[i].width + ",,";
    EXPECT_EQ(line.substr(line.size() - end.size()), end);
  }
}

TEST_F(ResidualMapTest, MapsOnlyTheCitiesThatMeetTheCondition) {
  // A city is mapped only when desc reaches vsize and observed reaches vobs. Small fails with 49
  // below 50, Few fails with 1 below 2, and Kept meets both bounds exactly.
  run.vsize = platform::Value::integer(50);
  run.vobs = platform::Value::integer(2);
  add_city({.city = "Small", .desc = 49, .observed = 9, .residual = 1});
  add_city({.city = "Few", .desc = 80, .observed = 1, .residual = 1});
  add_city({.city = "Kept", .desc = 50, .observed = 2, .residual = 1});
  const std::vector<std::string> lines = map_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 20), "W,52.09,5.12,Kept, t");

  // No mapped city at all: the header alone, without a line break.
  run.vsize = platform::Value::integer(1000);
  analysis::write_residual_map(run);
  analysis::copy_residual_map(run);
  EXPECT_EQ(read_file("inp_chsq.txt"), kHeader);
}

}  // namespace
