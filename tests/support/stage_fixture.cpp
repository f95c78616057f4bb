/*
 * Checks the error log against a test's expectations, clearing it after each check so later checks
 * see only newer errors.
 */
#include "support/stage_fixture.h"

namespace testing_support {

void StageTest::TearDown() {
  // Anything no check cleared fails the test here.
  EXPECT_TRUE(holds_no_error(errors)) << "errors raised after the last check";
}

::testing::AssertionResult StageTest::raised(
    const std::vector<ExpectedError>& expected) {
  ::testing::AssertionResult result = holds_errors(errors, expected);
  errors.reports.clear();
  return result;
}

::testing::AssertionResult StageTest::raised_first(
    const ExpectedError& expected) {
  ::testing::AssertionResult result = starts_with_error(errors, expected);
  errors.reports.clear();
  return result;
}

}  // namespace testing_support
