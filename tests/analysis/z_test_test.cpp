#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/significance_cities.h"

namespace {

using significance_test::City;
using significance_test::SignificanceTest;

class ZTestTest : public SignificanceTest {
 protected:
  // As the run reaches the z-test: map 2 set the filter and the order.
  void run_z_test() {
    analysis::write_residual_map(run);
    analysis::z_test(run);
  }
};

constexpr const char* kBlank = "         ";

TEST_F(ZTestTest, StoresTheWorkedScores) {
  struct Case {
    int desc;
    int observed;
    double expected;
    const char* zscore;  // as stored
  };
  const std::vector<Case> cases = {
      {100, 20, 10.0, "    1.980"}, {200, 40, 20.0, "    2.801"},
      {100, 0, 10.0, "   -3.244"},  {50, 5, 5.0, "    0.000"},
      {50, 0, 0.0, kBlank},   // pooled proportion 0: passed over
      {10, 15, 5.0, kBlank},  // pooled proportion 1: passed over
      {50, 0, 5.0, "   -2.294"},    {200, 0, 20.0, "   -4.588"},
  };
  for (const Case& c : cases) {
    add_city({.desc = c.desc, .observed = c.observed, .expected = c.expected});
  }
  run_z_test();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(stored_zscore(static_cast<int>(i + 1)), cases[i].zscore);
  }
  // Once for each city passed over for its pooled proportion.
  EXPECT_EQ(screen.clears, 2);
  EXPECT_TRUE(screen.lines.empty());
}

TEST_F(ZTestTest, PassesOverCitiesOutsideTheMapOrWithoutItems) {
  run.vsize = platform::Value::integer(0);
  run.vobs = platform::Value::integer(1);
  add_city({.desc = 100, .observed = 0, .expected = 10.0});  // vobs not met
  add_city({.desc = 0, .observed = 3, .expected = 0.0});     // no items
  add_city({.desc = -5, .observed = 3, .expected = 0.0});    // negative count
  add_city({.desc = 100, .observed = 20, .expected = 10.0});
  run_z_test();
  EXPECT_EQ(stored_zscore(1), kBlank);
  EXPECT_EQ(stored_zscore(2), kBlank);
  EXPECT_EQ(stored_zscore(3), kBlank);
  EXPECT_EQ(stored_zscore(4), "    1.980");
  EXPECT_EQ(screen.clears, 0);
}

TEST_F(ZTestTest, NoMappedCityComputesNothing) {
  run.vsize = platform::Value::integer(1000);
  add_city({.desc = 50, .observed = 0, .expected = 0.0});
  run_z_test();
  EXPECT_EQ(stored_zscore(1), kBlank);
  EXPECT_EQ(screen.clears, 0);
}

TEST_F(ZTestTest, NegativeExpectedGivesZeroWithoutAMessage) {
  // Only a negative percentile level gives a negative expected count; the
  // root of the negative product is 0, and so is the quotient by it.
  add_city({.desc = 100, .observed = 0, .expected = -10.0});
  run_z_test();
  EXPECT_EQ(stored_zscore(1), "    0.000");
  EXPECT_TRUE(raised_nothing());
}

}  // namespace
