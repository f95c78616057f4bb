// Countries and merging: every city of `ucities` (work area 2) takes its
// country from the record of "geo.dbf" with the same record number, cities
// with a blank name go, and the records of one city (of one city and country
// when "geo.dbf" exists) become a single record that holds their summed
// count, at the place of the city's first appearance.
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {
namespace {

using platform::Value;

// `ucities` takes the country of the `geo` record with its record number;
// the cities beyond the last record of `geo` read its blank end.
void take_countries(Run& run, platform::WorkArea& cities) {
  platform::WorkArea& geo = run.db.area(3);
  geo.use("geo");
  cities.set_relation(geo);
  cities.replace_all("country", [&geo] { return geo.get("country"); });
}

// Removes the cities whose name, without trailing blanks, is less than one
// blank: the names stored blank.
void drop_blank_names(platform::WorkArea& cities) {
  const int city = cities.field_pos("city");
  const platform::Condition blank{[&cities, city] {
                                    return platform::lt(
                                        Value(platform::trim(cities.raw(city))),
                                        Value(" "));
                                  },
                                  "trim(city) < \" \""};
  cities.delete_all(&blank);
  cities.pack();
}

// One pass over the index `city`: each group of equal keys is a run of
// adjacent entries, its first entry the lowest record number. The later
// records of a group are marked and their counts added to the first; the
// packing then removes them. The first record keeps the group's sum when it
// is above 0 and gets 1 otherwise, so a city whose first line counts 0 still
// gets the items of its other lines.
void merge_cities(platform::WorkArea& cities, bool with_countries) {
  if (with_countries) {
    cities.index_on("city", {"city +country", {"city", "country"}, false});
  } else {
    cities.index_on("city", {"city", {"city"}, false});
  }
  if (!cities.used()) return;
  const int city = cities.field_pos("city");
  const int country = cities.field_pos("country");
  const int desc = cities.field_pos("desc");
  // Exact equality of the stored texts: both sides are padded to the field
  // width, so case and leading blanks count and trailing blanks do not.
  auto same_group = [&](std::string_view vcity, std::string_view vcountry) {
    return cities.raw(city) == vcity &&
           (!with_countries || cities.raw(country) == vcountry);
  };

  cities.go_top();
  while (!cities.eof()) {
    const std::string vcity(cities.raw(city));
    const std::string vcountry(cities.raw(country));
    Value vdesc = cities.get(desc);
    const uint32_t vrecno = cities.recno();
    cities.skip();
    while (!cities.eof() && same_group(vcity, vcountry)) {
      vdesc = platform::add(vdesc, cities.get(desc));
      cities.mark();
      cities.skip();
    }
    const uint32_t vrecno2 = cities.recno();
    cities.go_to(vrecno);
    cities.put(desc, platform::gt(vdesc, Value::integer(0))
                         ? vdesc
                         : Value::integer(1));
    cities.go_to(vrecno2);
  }
  cities.pack();
}

}  // namespace

void countries_and_merge(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "countries and merging");
  platform::WorkArea& cities = run.db.area(2);
  // Decided once: the index key and the group test must agree, or the
  // one-pass merge would split or join groups the index does not keep
  // together.
  const bool with_countries = platform::file_exists("geo.dbf");
  if (with_countries) take_countries(run, cities);
  drop_blank_names(cities);
  merge_cities(cities, with_countries);
}

}  // namespace analysis
