#include "analysis/significance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace analysis {
namespace {

// The colour of a city on the maps of residuals and of z-scores, and whether
// it is marked: by the sign of its score, by whether the score is past
// +-1.96, and by whether 5 or more addresses are expected. Each bound is
// tried on both sides, with the nearest doubles.
TEST(SignificanceOfTest, ColourAndMarkBySignSizeAndExpectedCount) {
  const double past = std::nextafter(1.96, 2.0);
  const double short_of_five = std::nextafter(5.0, 0.0);
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double score;
    double expected;
    const char* colour;
    bool marked;
  };
  const Case cases[] = {
      // Past +1.96: marked dark green from 5 expected on, lime green below.
      {past, 5.0, "DarkGreen", true},
      {3.0, 5.0, "DarkGreen", true},
      {1.98, 100.0, "DarkGreen", true},
      {past, short_of_five, "LimeGreen", false},
      {3.0, 4.9999, "LimeGreen", false},
      {4.0, 3.0, "LimeGreen", false},
      // Above 0 up to 1.96 itself: light green from 5 expected, lime green
      // below.
      {1.96, 5.0, "LightGreen", false},
      {1.959, 5.0, "LightGreen", false},
      {0.001, 100.0, "LightGreen", false},
      {tiny, 5.0, "LightGreen", false},
      {1.96, short_of_five, "LimeGreen", false},
      {tiny, 0.0, "LimeGreen", false},
      // Past -1.96: marked red from 5 expected on, orange-red below.
      {-past, 5.0, "Red", true},
      {-2.236, 5.0, "Red", true},
      {-4.588, 20.0, "Red", true},
      {-past, short_of_five, "OrangeRed", false},
      {-3.0, 4.9999, "OrangeRed", false},
      {-4.0, 3.0, "OrangeRed", false},
      // Below 0 down to -1.96 itself: orange from 5 expected, orange-red below.
      {-1.96, 5.0, "Orange", false},
      {-1.959, 5.0, "Orange", false},
      {-tiny, 5.0, "Orange", false},
      {-1.96, short_of_five, "OrangeRed", false},
      {-0.001, 0.5, "OrangeRed", false},
      // A score of 0 is grey, whatever the expected count.
      {0.0, 7.0, "Grey", false},
      {0.0, 0.0, "Grey", false},
      {-0.0, 50.0, "Grey", false},
      {0.0, short_of_five, "Grey", false},
      // A negative expected count (from a negative percentile level) is
      // below 5.
      {2.5, -10.0, "LimeGreen", false},
      {-2.5, -10.0, "OrangeRed", false},
      {0.0, -10.0, "Grey", false},
  };
  for (const Case& c : cases) {
    std::ostringstream trace;
    trace.precision(17);
    trace << "score " << c.score << ", expected " << c.expected;
    SCOPED_TRACE(trace.str());
    const Significance s = significance_of(c.score, c.expected);
    EXPECT_EQ(s.colour, c.colour);
    EXPECT_EQ(s.marked, c.marked);
  }
}

}  // namespace
}  // namespace analysis
