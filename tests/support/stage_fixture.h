// The fixture of a test of the run's stages: each test gets its own scratch
// folder as the current directory, its own run on a headless screen, and a
// log of the errors the stages raise in place of the error box.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "analysis/run.h"
#include "platform/error.h"
#include "platform/screen.h"
#include "support/scratch_dir.h"

namespace testing_support {

class StageTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  platform::ErrorLog errors;
  platform::NullScreen screen;
  analysis::Run run{screen};

  // Codes of the errors raised so far, in order.
  std::vector<int> error_codes() const;
};

}  // namespace testing_support
