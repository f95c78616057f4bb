#include "support/error_checks.h"

namespace testing_support {

namespace {

const char* kind_name(platform::ErrorKind kind) {
  switch (kind) {
    case platform::ErrorKind::kRuntime:
      return "runtime";
    case platform::ErrorKind::kIO:
      return "I/O";
    case platform::ErrorKind::kWarning:
      return "warning";
  }
  return "?";
}

}  // namespace

::testing::AssertionResult holds_only_error(const platform::ErrorLog& log,
                                            platform::ErrorKind kind, int code,
                                            std::string_view description) {
  if (log.reports.size() == 1) {
    const platform::ErrorReport& r = log.reports[0];
    if (r.kind == kind && r.code == code && r.description == description) {
      return ::testing::AssertionSuccess();
    }
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "expected only the " << kind_name(kind) << " error " << code << " \""
          << description << "\"; the log holds " << log.reports.size() << " report(s)";
  for (const platform::ErrorReport& r : log.reports) {
    failure << "\n  " << kind_name(r.kind) << " error " << r.code << " \"" << r.description
            << "\"";
  }
  return failure;
}

}  // namespace testing_support
