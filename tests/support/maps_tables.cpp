/*
 * Builds the tables for the map, top-set and count tests through a Database's work areas, and
 * reads them back. make_table is the one writer: make_cities and open_map_tables shape rows for
 * it, then open_map_tables reopens both tables in work areas 1 and 2. column and marks(table) open
 * the table in a Database of their own, so the run's tables must be closed before.
 * expect_only_marks_changed works on the raw file bytes, reading the record count and the lengths
 * from the header.
 */
#include "support/maps_tables.h"

#include <string_view>
#include <utility>

namespace maps_test {

void make_table(platform::Database& db, int area, const std::string& name,
                const std::vector<platform::FieldSpec>& fields,
                const std::vector<Row>& rows, const std::vector<bool>& marked) {
  platform::WorkArea& a = db.select(area);
  // The list is emptied only while create runs, so the new table is made without its marks held in
  // memory and a.mark below reaches the file; it is put back for the tables opened later.
  const std::vector<std::string> in_memory =
      std::exchange(db.marks_in_memory, {});
  a.create(name, fields);
  db.marks_in_memory = in_memory;
  for (size_t r = 0; r < rows.size(); ++r) {
    a.append_blank();
    // Values past the last field are ignored, and fields a short row lacks stay blank from
    // append_blank.
    for (size_t f = 0; f < rows[r].size() && f < fields.size(); ++f) {
      a.put(static_cast<int>(f), rows[r][f]);
    }
    // marked may be shorter than rows; rows past its end stay unmarked.
    if (r < marked.size() && marked[r]) a.mark();
  }
  a.close();
}

std::vector<platform::FieldSpec> city_fields() {
  return {
      {"latit", 'C', 10, 0},   {"longit", 'C', 10, 0},  {"city", 'C', 40, 0},
      {"country", 'C', 40, 0}, {"desc", 'N', 5, 0},     {"width", 'N', 5, 2},
      {"percrank", 'N', 6, 2}, {"observed", 'N', 6, 0}, {"expected", 'N', 9, 4},
      {"residual", 'N', 9, 3}, {"percent", 'N', 9, 3},  {"zscore", 'N', 9, 3}};
}

void make_cities(platform::Database& db, const std::vector<CityRow>& cities) {
  std::vector<Row> rows;
  for (const CityRow& c : cities) {
    // Only the first seven fields get values, with the decimals of their specs (desc 0, width 2,
    // percrank 2); observed to zscore stay blank.
    rows.push_back({platform::Value(c.latit), platform::Value(c.longit),
                    platform::Value(c.city), platform::Value(c.country),
                    platform::Value::real(c.desc, 0),
                    platform::Value::real(c.width, 2),
                    platform::Value::real(c.percrank, 2)});
  }
  // Area 2 is where open_map_tables reopens ucities.
  make_table(db, 2, "ucities", city_fields(), rows);
}

void open_map_tables(platform::Database& db,
                     const std::vector<std::string>& lines,
                     const std::vector<CityRow>& cities) {
  std::vector<Row> rows;
  for (const std::string& line : lines) rows.push_back({platform::Value(line)});
  // Each waypoint line becomes one record of a single 150-character field.
  make_table(db, 1, "lines", {{"line", 'C', 150, 0}}, rows);
  make_cities(db, cities);
  // make_table closed both tables, so they are opened again here.
  db.select(1).use("lines");
  db.select(2).use("ucities");
}

std::vector<std::string> column(const std::string& table,
                                const std::string& field) {
  platform::Database db;
  platform::WorkArea& a = db.select(1);
  a.use(table);
  std::vector<std::string> out;
  // A field the table lacks gives "?" for every record instead of failing.
  const int pos = a.field_pos(field);
  for (uint32_t k = 1; k <= a.reccount(); ++k) {
    a.go_to(k);
    out.emplace_back(pos < 0 ? std::string_view("?") : a.raw(pos));
  }
  a.close();
  return out;
}

std::vector<bool> marks(const std::string& table) {
  platform::Database db;
  platform::WorkArea& a = db.select(1);
  a.use(table);
  std::vector<bool> out = marks(a);
  a.close();
  return out;
}

std::vector<bool> marks(platform::WorkArea& area) {
  std::vector<bool> out;
  // An area with no table open gives an empty list.
  for (uint32_t k = 1; area.used() && k <= area.reccount(); ++k) {
    area.go_to(k);
    out.push_back(area.deleted());
  }
  return out;
}

void expect_only_marks_changed(const std::string& before,
                               const std::string& after) {
  ASSERT_EQ(before.size(), after.size());
  // Two-byte little-endian header fields: bytes 8-9 hold the header length and bytes 10-11 the
  // record length; bytes 8 and 9 of 0x41 and 0x01 give 0x141 = 321.
  const size_t header_length = static_cast<unsigned char>(before[8]) |
                               static_cast<unsigned char>(before[9]) << 8;
  const size_t record_length = static_cast<unsigned char>(before[10]) |
                               static_cast<unsigned char>(before[11]) << 8;
  const size_t records = static_cast<unsigned char>(before[4]) |
                         static_cast<unsigned char>(before[5]) << 8;
  for (size_t i = 0; i < before.size(); ++i) {
    // Bytes 1 to 3 hold the date of the last change; byte 31 is also left unchecked.
    if (i == 1 || i == 2 || i == 3 || i == 31) continue;
    // The first byte of each record is its deletion byte: with a header of 321 and records of 50
    // bytes, bytes 321, 371, 421 and so on.
    const bool deletion_byte = i >= header_length &&
                               i < header_length + records * record_length &&
                               (i - header_length) % record_length == 0;
    if (deletion_byte) {
      // Every record must end unmarked, whatever its mark was before.
      EXPECT_EQ(after[i], ' ') << "deletion byte at " << i;
    } else {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
}

}  // namespace maps_test
