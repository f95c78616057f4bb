// Checks on the errors a test recorded with a platform::ErrorLog.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "platform/error.h"

namespace testing_support {

// Success when `log` holds exactly one report and it has this kind, code
// and description; otherwise a message that shows what the log holds.
// Use as ASSERT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, "Write error")).
::testing::AssertionResult holds_only_error(const platform::ErrorLog& log,
                                            platform::ErrorKind kind, int code,
                                            std::string_view description);

}  // namespace testing_support
