// The city table: `ucities` created in work area 2 from a twelve-row
// structure description, then filled with one City record per waypoint line
// of `lines` (work area 1), from the line after the header up to the first
// line that begins with "T,".
#include <array>
#include <string>
#include <string_view>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {
namespace {

using platform::Value;

struct StructureRow {
  const char* name;
  const char* type;
  int len;
  int dec;
};

// The City record, field by field; creation upper-cases names and types.
// The record is 1 + 10 + 10 + 40 + 40 + 5 + 5 + 6 + 6 + 9 + 9 + 9 + 9 = 159
// bytes and the header 32 + 12 * 32 + 1 = 417 bytes.
constexpr std::array<StructureRow, 12> kCityRecord = {{
    {"latit", "c", 10, 0},
    {"longit", "c", 10, 0},
    {"city", "c", 40, 0},
    {"country", "c", 40, 0},
    {"desc", "n", 5, 0},
    {"width", "n", 5, 2},
    {"percrank", "n", 6, 2},
    {"observed", "n", 6, 0},
    {"expected", "n", 9, 4},
    {"residual", "n", 9, 3},
    {"percent", "n", 9, 3},
    {"zscore", "n", 9, 3},
}};

// The text after the first occurrence of `mark`, or the whole text when it
// holds none.
std::string after(const std::string& text, std::string_view mark) {
  const int pos = platform::at(mark, text);
  return pos > 0 ? platform::substr(text, pos + 1) : text;
}

// The text before the first comma, or the empty text when it holds none.
std::string before_comma(const std::string& text) {
  const int pos = platform::at(",", text);
  return pos > 0 ? platform::substr(text, 1, pos - 1) : std::string();
}

// A name loses its leading bytes of code below 65 ("A"); a name with
// nothing left becomes one blank.
std::string clean_name(const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (static_cast<unsigned char>(name[i]) >= 65) return name.substr(i);
  }
  return " ";
}

void create_city_table(platform::WorkArea& area) {
  area.use("temp");
  area.delete_all();
  area.pack();
  for (const StructureRow& row : kCityRecord) {
    area.append_blank();
    area.put("field_name", Value(row.name));
    area.put("field_type", Value(row.type));
    area.put("field_len", Value::integer(row.len));
    if (row.dec != 0) area.put("field_dec", Value::integer(row.dec));
  }
  platform::erase_file("ucities.dbf");
  area.create_from("ucities", "temp");
}

// Removes the lines that are empty, all blanks, or begin with a control
// character: under the string comparison, those are the lines whose text
// without trailing blanks is less than one blank.
void drop_blank_lines(platform::WorkArea& lines) {
  const int line = lines.field_pos("line");
  const platform::Condition blank{
      [&lines, line] {
        return platform::lt(Value(platform::trim(lines.raw(line))), Value(" "));
      },
      "trim(line) < \" \""};
  lines.delete_all(&blank);
  lines.pack();
}

}  // namespace

void city_table(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "city table");
  platform::WorkArea& cities = run.db.area(2);
  create_city_table(cities);

  platform::WorkArea& lines = run.db.area(1);
  drop_blank_lines(lines);
  lines.go_top();
  lines.skip();  // the header line

  if (!lines.used() || !cities.used()) return;  // a table could not be made
  const int line = lines.field_pos("line");
  const int latit = cities.field_pos("latit");
  const int longit = cities.field_pos("longit");
  const int city = cities.field_pos("city");
  const int desc = cities.field_pos("desc");
  while (!lines.eof()) {
    const std::string vline(lines.raw(line));
    if (vline.compare(0, 2, "T,") == 0) break;

    // Latitude, longitude, name and description lie between commas 1 to 5;
    // a piece whose closing comma is missing is empty, and so is every
    // later one, but for the description: one with no comma after it (the
    // last column of the file) runs to the end of the line.
    std::string vlatit = after(vline, ",");
    std::string vlongit = after(vlatit, ",");
    vlatit = before_comma(vlatit);
    std::string vcity = after(vlongit, ",");
    vlongit = before_comma(vlongit);
    const bool has_description = platform::at(",", vcity) > 0;
    std::string vdesc = after(vcity, ",");
    vcity = before_comma(vcity);
    if (!has_description) {
      vdesc.clear();
    } else if (platform::at(",", vdesc) > 0) {
      vdesc = before_comma(vdesc);
    }
    vdesc = after(vdesc, "=");

    cities.append_blank();
    cities.put(latit, Value(vlatit));
    cities.put(longit, Value(vlongit));
    cities.put(desc, Value(platform::val(vdesc)));
    cities.put(city, Value(clean_name(vcity)));

    lines.skip();
  }
}

}  // namespace analysis
