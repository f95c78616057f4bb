// The fixture of the work-area tests: a fresh scratch folder made current, a
// database of four empty areas, and an error log that goes on after every
// error, all living as long as the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/work_area.h"
#include "support/scratch_dir.h"

namespace testing_support {

class WorkAreaTest : public ::testing::Test {
 protected:
  // Creates `name` with a character field `name` (C8) and a numeric `n`
  // (N5.1), one record per value, in area `area`.
  platform::WorkArea& make_table(
      int area, const std::string& name,
      const std::vector<std::pair<std::string, double>>& rows) {
    platform::WorkArea& a = db.select(area);
    a.create(name, {{"name", 'C', 8, 0}, {"n", 'N', 5, 1}});
    for (const auto& [text, n] : rows) {
      a.append_blank();
      a.put("name", platform::Value(text));
      a.put("n", platform::Value::real(n, 1));
    }
    return a;
  }

  ScratchDir dir;
  platform::ErrorLog errors;
  platform::Database db;
};

}  // namespace testing_support
