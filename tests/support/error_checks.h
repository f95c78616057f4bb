// Checks on the errors a test recorded with a platform::ErrorLog: a test
// names every error it expects by kind, code and description, so that an
// error of another code, or one more than expected, fails it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace testing_support {

// How an expected description is held against the report's.
enum class Match {
  kWhole,  // the same text
  kPart,   // the report's description holds this text somewhere
};

// One error as a test expects it. A part of the description serves where
// the whole is long or repeats the data of the test (an overflowing value).
struct ExpectedError {
  platform::ErrorKind kind = platform::ErrorKind::kRuntime;
  int code = 0;
  std::string description;
  Match match = Match::kWhole;
};

// Success when `log` holds exactly these reports in this order, each with
// its kind, code and description; otherwise a message that shows what the
// log holds. Use as
//   EXPECT_TRUE(holds_errors(log, {{ErrorKind::kIO, 322,
//                                   "No database opened"}}));
::testing::AssertionResult holds_errors(
    const platform::ErrorLog& log, const std::vector<ExpectedError>& expected);

// Success when the first report in `log` is this one, whatever follows it:
// for a test of where a run stops at the error box, when what the code does
// after an "Ignore" there is not what the test is about.
::testing::AssertionResult starts_with_error(const platform::ErrorLog& log,
                                             const ExpectedError& expected);

// The description of the write error of `file`, named as the code that
// failed to write it names it.
inline std::string write_error(std::string_view file) {
  return "Write error;file '" + std::string(file) + "'";
}

// Success when `log` holds no report at all.
::testing::AssertionResult holds_no_error(const platform::ErrorLog& log);

// Success when `log` holds exactly one report and it has this kind, code
// and description.
// Use as
//   ASSERT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, write_error(name)));
::testing::AssertionResult holds_only_error(const platform::ErrorLog& log,
                                            platform::ErrorKind kind, int code,
                                            std::string_view description);

}  // namespace testing_support
