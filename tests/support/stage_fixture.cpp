#include "support/stage_fixture.h"

namespace testing_support {

std::vector<int> StageTest::error_codes() const {
  std::vector<int> codes;
  for (const platform::ErrorReport& r : errors.reports) codes.push_back(r.code);
  return codes;
}

}  // namespace testing_support
