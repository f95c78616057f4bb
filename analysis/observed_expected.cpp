// The observed and expected counts of every city: the addresses of top-set
// items (marked in `core`) are marked in `cs1`, extracted into `top`, and
// counted per city through the index `country`; against them stands
// `vperc` per cent of the city's items. The relative deviation and the
// Pearson residual follow from the two. Without "geo.dbf" the cities of
// one name are one city, and it counts the addresses of its name in every
// country.
//
// Each marked item and each city costs one seek and a walk over its own
// entries only. `core` and `cs1` end the stage with no record marked.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/low_file.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {
namespace {

using platform::text_of;
using platform::Value;
using platform::WorkArea;

// The position of field `name` in the table open in `area`, found once for a
// pass; -1 when there is none (or no table), and then reading it by name
// raises its error on every read, as it always did.
int position_of(WorkArea& area, const char* name) {
  return area.used() ? area.field_pos(name) : -1;
}

Value field_value(WorkArea& area, int pos, const char* name) {
  return pos >= 0 ? area.get(pos) : area.get(name);
}

// The field `nr` of the address `cs1` stands on: from what the build of its
// index read, when that kept the numbers of a numeric field; otherwise read.
Value address_nr(WorkArea& cs1, int cs1_nr, const platform::KeysRead& nr_read) {
  if (cs1_nr >= 0 && !cs1.eof() && nr_read.numbers.size() == cs1.reccount()) {
    const platform::FieldSpec& f = cs1.field(cs1_nr);
    if (f.type == 'N')
      return Value::real(nr_read.numbers[cs1.recno() - 1], f.decimals, f.width);
  }
  return field_value(cs1, cs1_nr, "nr");
}

// The two fields the addresses of an item are matched by, as the error of
// values of different kinds names them.
constexpr std::string_view kMatchedFields =
    "field 'nr' of cs1.dbf and field 'nr' of core.dbf";

// Marks in `cs1` the addresses of the item whose `nr` is `vnr`.
void mark_addresses_of(WorkArea& cs1, const Value& vnr, int cs1_nr,
                       const platform::KeysRead& nr_read) {
  cs1.seek(vnr);
  // Equality first: a failed exact equality (different kinds) ends the run
  // of addresses before the end of the table is tested.
  while (platform::exact_eq(address_nr(cs1, cs1_nr, nr_read), vnr,
                            kMatchedFields) &&
         !cs1.eof()) {
    cs1.mark();
    cs1.skip();
  }
}

// Marks in `cs1` every address of every item marked in `core`. The marks
// set, and the number of record writes, are the same in whatever order the
// items come, so without a filter on `core` the marked items are taken in
// record order, their `nr` read at once on every core: front to back
// through the file rather than in the scattered order of the index `tc`.
// Their seeks then come in ascending order as a rule, each near the last.
// The walk ends at the end of `core` either way.
void mark_top_set_addresses(WorkArea& core, WorkArea& cs1,
                            const platform::KeysRead& nr_read) {
  const int core_nr = position_of(core, "nr");
  const int cs1_nr = position_of(cs1, "nr");
  if (core.used() && core.filter() == nullptr && core_nr >= 0) {
    const std::vector<uint32_t> items = core.marked_records();
    const std::vector<Value> numbers = core.values_of(core_nr, items);
    for (const Value& vnr : numbers)
      mark_addresses_of(cs1, vnr, cs1_nr, nr_read);
    core.go_to(0);
    return;
  }
  // Guarded by used(): an empty area has no end to reach.
  for (core.go_top(); core.used() && !core.eof(); core.skip()) {
    if (core.deleted()) {
      mark_addresses_of(cs1, field_value(core, core_nr, "nr"), cs1_nr, nr_read);
    }
  }
}

// How a city's addresses are told: with "geo.dbf", those whose country,
// without trailing blanks, is exactly the city's key "CITY, COUNTRY";
// without it the cities of one name are one city, and its addresses are
// those whose country, as stored, begins with "CITY, " in any country.
using KeyRun = WorkArea::KeyRun;

// The number of entries of `top` that belong to the city of key `vcountry`.
// The seek stops on the first entry that begins with the key; the entries
// that belong to the city follow it in the index.
// A character field `country` at `country_pos` is compared in the index,
// whose keys it makes; any other (or none) is read as a value, with the
// errors that brings.
int64_t count_addresses(WorkArea& top, const std::string& vcountry,
                        int country_pos, KeyRun run) {
  int64_t n = 0;
  if (top.seek(Value(vcountry))) {
    if (country_pos >= 0 && top.field(country_pos).type == 'C') {
      // The index holds the field as its key: its entries are counted
      // without reading the records.
      n = top.count_key_run(vcountry, run);
    } else {
      const Value key(vcountry);
      auto belongs = [&]() {
        const Value country = top.get("country");
        if (run == KeyRun::kBeginsWith)
          return text_of(country).starts_with(vcountry);
        return platform::exact_eq(Value(platform::trim(text_of(country))), key);
      };
      while (belongs() && !top.eof()) {
        ++n;
        top.skip();
      }
    }
  }
  return n;
}

}  // namespace

void observed_expected(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "observed and expected counts");
  WorkArea& core = run.db.area(1);
  WorkArea& addresses = run.db.area(2);
  WorkArea& cities = run.db.area(3);

  addresses.use("cs1");
  // Marks the file held before the run play no part.
  addresses.recall_all();
  // The build keeps the numbers it reads, so that the marking need not
  // read the addresses again.
  platform::KeysRead nr_read;
  nr_read.with_entries = false;
  addresses.index_on("nr", platform::IndexKey{"nr", {"nr"}, false}, &nr_read);

  mark_top_set_addresses(core, addresses, nr_read);
  core.recall_all();

  addresses.copy_marked_to("top");
  addresses.recall_all();

  // `top` replaces `cs1` in area 2.
  addresses.use("top");
  addresses.recall_all();
  addresses.index_on("country",
                     platform::IndexKey{"country", {"country"}, false});

  const int country_pos = position_of(addresses, "country");
  // Without "geo.dbf" every country is blank and the cities of one name were
  // merged: the city's key is its name alone.
  const bool with_countries = platform::file_exists("geo.dbf");
  const KeyRun run_of_city =
      with_countries ? KeyRun::kExact : KeyRun::kBeginsWith;
  for (cities.go_top(); cities.used() && !cities.eof(); cities.skip()) {
    std::string vcountry =
        platform::upper(platform::trim(text_of(cities.get("city")))) + ", ";
    if (with_countries)
      vcountry +=
          platform::upper(platform::trim(text_of(cities.get("country"))));
    const int64_t n =
        count_addresses(addresses, vcountry, country_pos, run_of_city);
    cities.put("observed", Value::integer(n));
  }

  // The product first, then the division in floating point; stored with the
  // field's 4 decimals.
  cities.replace_all("expected", [&run, &cities]() {
    return platform::div(platform::mul(cities.get("desc"), run.vperc),
                         Value::integer(100));
  });

  // Both divisions use the stored `expected`; a division by zero gives 0 and
  // the square root of a negative number 0.
  for (cities.go_top(); cities.used() && !cities.eof(); cities.skip()) {
    const Value vobserved = cities.get("observed");
    const Value expected = cities.get("expected");
    const Value difference = platform::sub(vobserved, expected);
    cities.put("percent", platform::div(difference, expected));
    cities.put(
        "residual",
        platform::div(difference, Value(platform::sqrt(expected.number()))));
  }
}

}  // namespace analysis
