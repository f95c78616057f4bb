// Test support for the stages from the waypoint file to the city table: a
// small DBF reader that does not go through the table layer, a writer for
// "geo.dbf" tables as other programs make them, and the City record read
// back from "ucities.dbf".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/run.h"
#include "support/error_checks.h"
#include "support/stage_fixture.h"

namespace cities_test {

// A DBF file read straight from its bytes.
struct DbfFile {
  std::string bytes;
  uint32_t count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  // Record k (0-based), deletion byte first.
  std::string record(uint32_t k) const;
  // The stored text at `offset` (1-based within the record) and `width`.
  std::string field(uint32_t k, int offset, int width) const;
};
DbfFile read_dbf(const std::string& name);

// Writes a table with one character field COUNTRY of `width`, as an
// independent writer would (end-of-file byte included).
void write_geo(const std::vector<std::string>& countries, int width = 40);

// Text without its trailing blanks.
std::string rtrim(std::string_view text);

// Each test of the city stages runs in its own directory with its own run,
// and records the errors the stages raise.
using CityStageTest = testing_support::StageTest;

// The error a value too wide for its field raises (205), named by the part
// of its description that shows the value and the field, as
// "'12345678901...' trimmed lenght=11 > C10.0 field".
testing_support::ExpectedError overflow(std::string value_and_field);

// Fields of a "ucities.dbf" record, without their trailing blanks.
struct City {
  std::string latit, longit, city, country, desc, width, percrank;
};
// Closes every table, then reads the cities of "ucities.dbf".
std::vector<City> read_cities(analysis::Run& run);

}  // namespace cities_test
