// Test support for the map, top-set and count stages: tables made through the
// table layer with chosen fields and rows, read back field by field, and the
// City record of `ucities`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/value.h"
#include "platform/work_area.h"

namespace maps_test {

using Row = std::vector<platform::Value>;

// Creates `name` with the fields and rows through work area `area`, each row
// marked when `marked` says so, and closes it. The marks reach the file, as
// they stand in a table from elsewhere, even for a table whose marks the
// database keeps in memory.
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

// The tables a map is written from, as the first map finds them: `lines`
// (the waypoint file's lines, one record each) open in work area 1 and
// `ucities` open in work area 2.
void open_map_tables(platform::Database& db,
                     const std::vector<std::string>& lines,
                     const std::vector<CityRow>& cities);

// The stored text of every record's field, in record order, read through a
// database of its own (close the run's tables first).
std::vector<std::string> column(const std::string& table,
                                const std::string& field);
// The deletion marks of a table, in record order, read the same way.
std::vector<bool> marks(const std::string& table);
// The marks of the table open in `area`, as it holds them now; the area
// moves.
std::vector<bool> marks(platform::WorkArea& area);

// Checks the bytes of an input table after a run against those before: every
// byte but the date, byte 31 and the deletion bytes is unchanged, and every
// deletion byte is blank.
void expect_only_marks_changed(const std::string& before,
                               const std::string& after);

}  // namespace maps_test
