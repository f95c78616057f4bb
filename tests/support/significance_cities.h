// A stage fixture with the tables the significance stages work on: the city
// table `ucities` open in work area 3 and the table `lines` holding the
// waypoint file's header line, so that the maps, the chi-square report and
// the z-test can run headless on cities with fixed field values. As in every
// stage test, an error the stages raise fails the test unless it names it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/stage_fixture.h"

namespace significance_test {

// One City record; the fields the run computes before these stages are set
// as stored values (expected rounded to 4 decimals, the scores to 3).
struct City {
  std::string latit = "52.09";
  std::string longit = "5.12";
  std::string city = "Utrecht";
  std::string country = "";
  int desc = 100;
  int observed = 0;
  double expected = 0;
  double residual = 0;
  std::optional<double> zscore = std::nullopt;  // none: blank, as appended
};

class SignificanceTest : public testing_support::StageTest {
 protected:
  // Creates `lines` (one record: the header) in work area 4 and `ucities`
  // (no records) in work area 3, which is left selected. vsize is 1 and
  // vobs 0, so every city with at least one item is mapped. The console is
  // off, as the run has it from map 1 to the chi-square report.
  void SetUp() override;
  // Closes every area and starts again with empty tables, for a test that
  // loops over a table of cases.
  void reset() {
    run.db.close_all();
    SetUp();
  }

  // Appends a City record to `ucities` in work area 3.
  void add_city(const City& city);
  platform::WorkArea& cities() { return run.db.area(3); }
  // The stored text of `zscore` in record `recno`.
  std::string stored_zscore(int recno);

  static constexpr std::string_view kHeader =
      "type,latitude,longitude,name,desc,color,width";
};

}  // namespace significance_test
