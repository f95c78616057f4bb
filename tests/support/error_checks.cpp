/*
 * Gives gtest assertions that compare an ErrorLog's reports with expected errors. Kind and code
 * must match, and the description must match exactly or, for Match::kPart, appear inside the
 * reported one. Reports are matched in order. On failure the message lists both the expected
 * errors and every report in the log.
 */
#include "support/error_checks.h"

#include <ostream>
#include <sstream>

namespace testing_support {

namespace {

const char* kind_name(platform::ErrorKind kind) {
  switch (kind) {
    case platform::ErrorKind::kRuntime:
      return "runtime error";
    case platform::ErrorKind::kIO:
      return "I/O error";
    case platform::ErrorKind::kWarning:
      return "warning";
  }
  // Reached only for a kind outside the enum's named values.
  return "?";
}

void describe(std::ostream& out, platform::ErrorKind kind, int code,
              std::string_view description) {
  out << "\n  " << kind_name(kind) << " " << code << " \"" << description
      << "\"";
}

void describe(std::ostream& out, const ExpectedError& e) {
  describe(out, e.kind, e.code, e.description);
  if (e.match == Match::kPart) out << " (a part)";
}

void describe_log(std::ostream& out, const platform::ErrorLog& log) {
  out << "\nthe log holds " << log.reports.size() << " report(s):";
  for (const platform::ErrorReport& r : log.reports) {
    describe(out, r.kind, r.code, r.description);
  }
}

// A mismatched kind or code fails before the description is looked at.
bool matches(const platform::ErrorReport& report,
             const ExpectedError& expected) {
  if (report.kind != expected.kind || report.code != expected.code)
    return false;
  if (expected.match == Match::kPart) {
    return report.description.find(expected.description) != std::string::npos;
  }
  return report.description == expected.description;
}

}  // namespace

::testing::AssertionResult holds_errors(
    const platform::ErrorLog& log, const std::vector<ExpectedError>& expected) {
  // The counts must agree first, so an extra report fails the check even when all expected ones
  // are present. Report i is compared only with expectation i.
  bool all_match = log.reports.size() == expected.size();
  for (size_t i = 0; all_match && i < expected.size(); ++i) {
    all_match = matches(log.reports[i], expected[i]);
  }
  if (all_match) return ::testing::AssertionSuccess();

  std::ostringstream message;
  message << "expected " << expected.size() << " error(s):";
  for (const ExpectedError& e : expected) describe(message, e);
  describe_log(message, log);
  return ::testing::AssertionFailure() << message.str();
}

::testing::AssertionResult starts_with_error(const platform::ErrorLog& log,
                                             const ExpectedError& expected) {
  // Only the first report is checked, and any after it are ignored.
  if (!log.reports.empty() && matches(log.reports.front(), expected)) {
    return ::testing::AssertionSuccess();
  }
  std::ostringstream message;
  message << "expected first:";
  describe(message, expected);
  describe_log(message, log);
  return ::testing::AssertionFailure() << message.str();
}

::testing::AssertionResult holds_no_error(const platform::ErrorLog& log) {
  // An empty expectation passes only when the log holds no report at all.
  return holds_errors(log, {});
}

::testing::AssertionResult holds_only_error(const platform::ErrorLog& log,
                                            platform::ErrorKind kind, int code,
                                            std::string_view description) {
  return holds_errors(log, {{kind, code, std::string(description)}});
}

}  // namespace testing_support
