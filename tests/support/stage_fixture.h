// The fixture of a test of the run's stages: each test gets its own scratch
// folder as the current directory, its own run on a headless screen, and a
// log of the errors the stages raise in place of the error box.
//
// A test names the errors it expects with `raised`; an error still in the
// log when the test ends, one that no check named, fails the test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "analysis/run.h"
#include "platform/error.h"
#include "platform/screen.h"
#include "support/error_checks.h"
#include "support/scratch_dir.h"

namespace testing_support {

class StageTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Success when the stages raised exactly these errors, in order, since
  // the last check. The log is emptied either way, so that the next check
  // (and the one at the end of the test) sees only what came after.
  // Use as
  //   EXPECT_TRUE(raised({{ErrorKind::kRuntime, 322, "No database opened"}}));
  ::testing::AssertionResult raised(const std::vector<ExpectedError>& expected);
  // Success when the first error the stages raised since the last check is
  // this one (see starts_with_error); the log is emptied either way.
  ::testing::AssertionResult raised_first(const ExpectedError& expected);
  // Success when the stages raised no error since the last check.
  ::testing::AssertionResult raised_nothing() { return raised({}); }

  ScratchDir dir;
  platform::ErrorLog errors;
  platform::NullScreen screen;
  analysis::Run run{screen};
};

}  // namespace testing_support
