/*
 * Sets up the significance fixture: SetUp creates a lines table holding the one header line in
 * work area 4 and an empty ucities table with the City fields in work area 3, and gives the run
 * its starting values. add_city then appends a record for each city, and stored_zscore reads a
 * record's zscore back as stored text.
 */
#include "support/significance_cities.h"

#include "support/maps_tables.h"

namespace significance_test {

void SignificanceTest::SetUp() {
  using platform::FieldSpec;
  platform::WorkArea& lines = run.db.select(4);
  lines.create("lines", {FieldSpec{"line", 'C', 150, 0}});
  lines.append_blank();
  // The header is the lines table's only record.
  lines.put("line", platform::Value(std::string(kHeader)));

  platform::WorkArea& table = run.db.select(3);
  table.create("ucities", maps_test::city_fields());
  run.vsize = platform::Value::integer(1);
  run.vobs = platform::Value::integer(0);
  run.out.set_console(false);
}

void SignificanceTest::add_city(const City& city) {
  using platform::Value;
  platform::WorkArea& table = cities();
  // Each call appends one record after those before, so records are numbered from 1 in call order.
  table.append_blank();
  table.put("latit", Value(city.latit));
  table.put("longit", Value(city.longit));
  table.put("city", Value(city.city));
  table.put("country", Value(city.country));
  table.put("desc", Value::integer(city.desc));
  table.put("observed", Value::integer(city.observed));
  table.put("expected", Value::real(city.expected, 4));
  table.put("residual", Value::real(city.residual, 3));
  // zscore is written only when set, so a city without one keeps the blank field from
  // append_blank.
  if (city.zscore) table.put("zscore", Value::real(*city.zscore, 3));
}

std::string SignificanceTest::stored_zscore(int recno) {
  platform::WorkArea& table = cities();
  table.go_to(recno);
  // The stored text, blanks included, and not a parsed number.
  return std::string(table.raw(table.field_pos("zscore")));
}

}  // namespace significance_test
