// Test support for the map, top-set and count stages: a scratch directory,
// tables made through the table layer with chosen fields and rows, and the
// City record of `ucities`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "analysis/run.h"
#include "platform/error.h"
#include "platform/screen.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace maps_test {

// A fresh directory that is the current directory while the object lives.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

 private:
  std::string previous_;
  std::string path_;
};

void write_file(const std::string& name, std::string_view bytes);
// The whole file; the empty string for a missing one.
std::string read_file(const std::string& name);

using Row = std::vector<platform::Value>;

// Creates `name` with the fields and rows through work area `area`, each row
// marked when `marked` says so, and closes it.
void make_table(platform::Database& db, int area, const std::string& name,
                const std::vector<platform::FieldSpec>& fields,
                const std::vector<Row>& rows,
                const std::vector<bool>& marked = {});

// The fields of the City record, in their order.
std::vector<platform::FieldSpec> city_fields();

// A city as the earlier stages leave it; the count fields start blank.
struct CityRow {
  std::string latit, longit, city, country;
  double desc = 0;
  double width = 0;
  double percrank = 0;
};
void make_cities(platform::Database& db, const std::vector<CityRow>& cities);

// The stored text of every record's field, in record order, read through a
// database of its own (close the run's tables first).
std::vector<std::string> column(const std::string& table, const std::string& field);
// The deletion marks of a table, in record order, read the same way.
std::vector<bool> marks(const std::string& table);

// Each test runs in its own directory with its own run and records errors.
class StageTest : public ::testing::Test {
 protected:
  Scratch dir;
  platform::ErrorLog errors;
  platform::NullScreen screen;
  analysis::Run run{screen};

  std::vector<int> error_codes() const;
};

}  // namespace maps_test
