/*
 * Tests the stage that counts, for each city in "ucities", the cs1 addresses of the items marked
 * in core as the top set, and from that count fills observed, expected, percent and residual.
 * run_stage builds core with its marks, cs1 and the cities in areas 1, 2 and 3. It then sets
 * vperc, runs the stage and closes every table, so that column and marks read finished files.
 * Other tests check the errors for mismatched key kinds and for a missing cs1. The last tests
 * check that tables written by another program change only in deletion bytes and header after
 * top_set and this stage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/dbf_bytes.h"
#include "support/maps_tables.h"
#include "support/scratch_dir.h"
#include "support/stage_fixture.h"

namespace {

using maps_test::column;
using maps_test::expect_only_marks_changed;
using maps_test::marks;
using maps_test::Row;
using platform::ErrorKind;
using platform::FieldSpec;
using platform::Value;
using testing_support::ExpectedError;
using testing_support::read_file;
using testing_support::test_data;
using testing_support::write_file;

// nr is the item key, text of width 6, the same kind and width as nr in cs1.
const std::vector<FieldSpec> kCoreFields = {{"py", 'C', 4, 0},
                                            {"dt", 'C', 10, 0},
                                            {"tc", 'N', 5, 0},
                                            {"nr", 'C', 6, 0}};
const std::vector<FieldSpec> kAddressFields = {{"nr", 'C', 6, 0},
                                               {"country", 'C', 20, 0}};

// One cs1 record: the item key, and the address stored as "CITY, COUNTRY" in a 20-wide field.
Row address(const std::string& nr, const std::string& country) {
  return {Value(nr), Value(country)};
}

class ObservedExpectedTest : public testing_support::StageTest {
 protected:
  // `core` with its items, those named in `top_set` marked as the top set
  // stage leaves them; `cs1`; the cities; then the stage.
  void run_stage(const std::vector<std::string>& items,
                 const std::vector<std::string>& top_set,
                 const std::vector<Row>& addresses,
                 const std::vector<maps_test::CityRow>& cities, int vperc = 10,
                 bool with_geo = true) {
    // Only whether "geo.dbf" exists matters here; the countries stand in
    // the cities.
    if (with_geo) write_file("geo.dbf", "");
    std::vector<Row> rows;
    std::vector<bool> marked;
    // Every item gets the same py, dt and tc. It is marked when its key appears in top_set, so an
    // item listed twice is marked on both records.
    for (const std::string& nr : items) {
      rows.push_back({Value("2001"), Value("A"), Value::integer(1), Value(nr)});
      marked.push_back(std::find(top_set.begin(), top_set.end(), nr) !=
                       top_set.end());
    }
    maps_test::make_table(run.db, 1, "core", kCoreFields, rows, marked);
    maps_test::make_table(run.db, 2, "cs1", kAddressFields, addresses);
    maps_test::make_cities(run.db, cities);
    // The stage works on core in area 1 and on the cities in area 3, so both are selected first.
    run.db.select(1).use("core");
    run.db.select(3).use("ucities");
    run.vperc = Value::integer(vperc);
    analysis::observed_expected(run);
    // Closes the tables so that the stage's writes are in the files that column and marks read.
    run.db.close_all();
  }

  // Writes `core` and `cs1` as these bytes, makes the cities, runs the top
  // set and this stage, and checks that no error was raised and that the two
  // input tables changed only as expect_only_marks_changed allows.
  void run_on_foreign_tables(const std::string& core, const std::string& cs1,
                             const std::vector<maps_test::CityRow>& cities);
};

// With vperc 10, expected is size × 10 / 100: Aa gives 120 → 12.0. Observed counts I1's addresses
// only: AA 18, BB 2, CC 3; DD belongs to I2, so it gets 0. Percent is (observed − expected) /
// expected, e.g. (18 − 12) / 12 = 0.5. Residual is (observed − expected) / √expected, e.g. 6 / √12
// = 1.732 and −5 / √5 = −2.236. Ee, with expected 0, gets 0 in both.
TEST_F(ObservedExpectedTest, WorkedExamples) {
  std::vector<Row> addresses;
  const std::pair<const char*, int> counts[] = {
      {"AA, NL", 18}, {"BB, NL", 2}, {"CC, NL", 3}};
  for (const auto& [country, n] : counts) {
    for (int i = 0; i < n; ++i) addresses.push_back(address("I1", country));
  }
  addresses.push_back(address("I2", "DD, NL"));  // not a top-set item
  run_stage({"I1", "I2"}, {"I1"}, addresses,
            {{"1", "1", "Aa", "NL", 120},
             {"1", "1", "Bb", "NL", 7},
             {"1", "1", "Cc", "NL", 35},
             {"1", "1", "Dd", "NL", 50},
             {"1", "1", "Ee", "NL", 0}});
  EXPECT_EQ(column("ucities", "observed"),
            (std::vector<std::string>{"    18", "     2", "     3", "     0",
                                      "     0"}));
  EXPECT_EQ(column("ucities", "expected"),
            (std::vector<std::string>{"  12.0000", "   0.7000", "   3.5000",
                                      "   5.0000", "   0.0000"}));
  EXPECT_EQ(column("ucities", "percent"),
            (std::vector<std::string>{"    0.500", "    1.857", "   -0.143",
                                      "   -1.000", "    0.000"}));
  EXPECT_EQ(column("ucities", "residual"),
            (std::vector<std::string>{"    1.732", "    1.554", "   -0.267",
                                      "   -2.236", "    0.000"}));
  EXPECT_TRUE(raised_nothing());
}

// Only exact upper-case matches count. For Paris only the two "PARIS, FRANCE" records count; the
// lower-case, leading-blank and "FRANCEX" ones do not.
TEST_F(ObservedExpectedTest, CountsOnlyExactUpperCaseMatches) {
  run_stage(
      {"I1", "I1", "I2"}, {"I1"},  // the same item twice counts once
      {address("I1", "PARIS, FRANCE"), address("I1", "Paris, France"),
       address("I1", " PARIS, FRANCE"), address("I1", "PARIS, FRANCEX"),
       address("I1", "PARIS, FRANCE"), address("I1", "LYON, FRANCE\x01"),
       address("I1", "LYON, FRANCE"), address("I1", "ROME,"),
       address("I1", "A VERY LONG CITY NAM"), address("I2", "PARIS, FRANCE")},
      {{"1", "1", "Paris", "France", 10},
       {"1", "1", "Lyon", "France", 10},
       {"1", "1", "Rome", "", 10},  // no country: the key ends in ", "
       {"1", "1", "A very long city name", "X", 10}});
  EXPECT_EQ(column("ucities", "observed"),
            (std::vector<std::string>{"     2", "     0", "     0", "     0"}));
  // Rome expects 10 × 10 / 100 = 1 and observes 0, so both percent and residual are (0 − 1) / 1 =
  // −1.
  EXPECT_EQ(column("ucities", "residual")[2], "   -1.000");
  EXPECT_EQ(column("ucities", "percent")[2], "   -1.000");
  // `top`: the marked addresses in the order of `nr`, every mark cleared.
  EXPECT_EQ(column("top", "nr").size(), 9u);
  // All nine of I1's addresses reach top, and the stage leaves no mark set in top, core or cs1.
  EXPECT_EQ(marks("top"), std::vector<bool>(9, false));
  EXPECT_EQ(marks("core"), std::vector<bool>(3, false));
  EXPECT_EQ(marks("cs1"), std::vector<bool>(10, false));
}

// Without geo.dbf, expected is size / 10 here, giving 3, 2, 1, 1, 1, and the first four cities
// match it exactly. The city name is put in capitals before the match, so "aachen" counts "AACHEN,
// GERMANY". "CAMBRIDGESHIRE" and "CAM, UK" do not count for Cambridge.
TEST_F(ObservedExpectedTest, WithoutGeoACityCountsItsNameInEveryCountry) {
  // The cities of one name were merged and their countries are blank: a
  // city counts every address whose country, as stored, begins with its
  // name in capitals and ", ".
  run_stage({"I1", "I2"}, {"I1"},
            {address("I1", "CAMBRIDGE, UK"), address("I1", "CAMBRIDGE, USA"),
             address("I1", "CAMBRIDGESHIRE, UK"),  // another name
             address("I1", "cambridge, uk"),       // lower case
             address("I1", "CAMBRIDGE,"),  // padded: "CAMBRIDGE, " begins it
             address("I1", "CAM, UK"), address("I1", "PARIS, FRANCE"),
             address("I1", "PARIS, TEXAS, USA"),
             address("I1", " PARIS, FRANCE"),  // leading blank
             address("I1", "AACHEN, GERMANY"),
             address("I2", "CAMBRIDGE, UK")},  // not a top-set item
            {{"1", "1", "Cambridge", "", 30},
             {"1", "1", "Paris", "", 20},
             {"1", "1", "Cam", "", 10},
             {"1", "1", "aachen", "", 10},
             {"1", "1", "Rome", "", 10}},
            10, /*with_geo=*/false);
  // Cambridge: UK, USA and the bare "CAMBRIDGE,"; Paris: France and Texas.
  EXPECT_EQ(column("ucities", "observed"),
            (std::vector<std::string>{"     3", "     2", "     1", "     1",
                                      "     0"}));
  EXPECT_EQ(column("ucities", "expected"),
            (std::vector<std::string>{"   3.0000", "   2.0000", "   1.0000",
                                      "   1.0000", "   1.0000"}));
  // (0 - 1) / 1 for Rome; Cambridge and Paris as expected.
  EXPECT_EQ(column("ucities", "residual"),
            (std::vector<std::string>{"    0.000", "    0.000", "    0.000",
                                      "    0.000", "   -1.000"}));
  EXPECT_EQ(marks("cs1"), std::vector<bool>(11, false));
  EXPECT_TRUE(raised_nothing());
}

// At vperc 0 nothing is marked, so every field is 0. At vperc 100 both items are marked: x
// observes 2 against 40 × 100 / 100 = 40, so percent is (2 − 40) / 40 = −0.95 and residual is −38
// / √40 = −6.008. z observes 1 against 1.
TEST_F(ObservedExpectedTest, PercentileLevelEdges) {
  struct Case {
    int vperc;
    std::vector<std::string> top_set;
    std::vector<std::string> observed, expected, percent, residual;
  };
  const Case cases[] = {
      {0,
       {},
       {"     0", "     0"},
       {"   0.0000", "   0.0000"},
       {"    0.000", "    0.000"},
       {"    0.000", "    0.000"}},
      {100,
       {"I1", "I2"},
       {"     2", "     1"},
       {"  40.0000", "   1.0000"},
       {"   -0.950", "    0.000"},
       {"   -6.008", "    0.000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vperc);
    run_stage(
        {"I1", "I2"}, c.top_set,
        {address("I2", "X, Y"), address("I1", "X, Y"), address("I1", "Z, Y")},
        {{"1", "1", "x", "y", 40}, {"1", "1", "z", "y", 1}}, c.vperc);
    EXPECT_EQ(column("ucities", "observed"), c.observed);
    EXPECT_EQ(column("ucities", "expected"), c.expected);
    EXPECT_EQ(column("ucities", "percent"), c.percent);
    EXPECT_EQ(column("ucities", "residual"), c.residual);
  }
}

// Here core's nr is numeric while cs1's is text. Items 11 and 13 are marked, so the exact equality
// after each seek raises error 201 twice. The marks are cleared all the same.
TEST_F(ObservedExpectedTest,
       ItemKeysOfDifferentKindsRaiseOneErrorPerMarkedItem) {
  maps_test::make_table(run.db, 1, "core",
                        {{"tc", 'N', 5, 0}, {"nr", 'N', 6, 0}},
                        {{Value::integer(1), Value::integer(11)},
                         {Value::integer(1), Value::integer(12)},
                         {Value::integer(1), Value::integer(13)}},
                        {true, false, true});
  maps_test::make_table(run.db, 2, "cs1", kAddressFields,
                        {address("11", "X, Y")});
  maps_test::make_cities(run.db, {{"1", "1", "x", "y", 40}});
  run.db.select(1).use("core");
  run.db.select(3).use("ucities");
  analysis::observed_expected(run);
  // The seek of a number in a text index is the layer's affair; the exact
  // equality after it fails once per marked item, naming the two fields.
  const ExpectedError mismatch = {
      ErrorKind::kRuntime, 201,
      "in exactly equals '==' operation;"
      "field 'nr' of cs1.dbf and field 'nr' of core.dbf"};
  EXPECT_TRUE(raised({mismatch, mismatch}));
  run.db.close_all();
  EXPECT_EQ(column("ucities", "observed"),
            (std::vector<std::string>{"     0"}));
  EXPECT_EQ(marks("core"), std::vector<bool>(3, false));
}

// No cs1 table is opened, so the first error the stage raises is 322.
TEST_F(ObservedExpectedTest, MissingAddressTableStopsAtTheErrorBox) {
  maps_test::make_table(
      run.db, 1, "core", kCoreFields,
      {{Value("2001"), Value("A"), Value::integer(1), Value("I1")}}, {true});
  maps_test::make_cities(run.db, {{"1", "1", "x", "y", 40}});
  run.db.select(1).use("core");
  run.db.select(3).use("ucities");
  analysis::observed_expected(run);
  EXPECT_TRUE(raised_first({ErrorKind::kRuntime, 322, "No database opened"}));
}

// ---- The input tables are the user's: only deletion bytes and header ----

// Bytes of a table as another program writes it: an end-of-file byte after
// the records, a codepage byte, and some records marked.
std::string foreign_table(const std::vector<FieldSpec>& fields,
                          const std::vector<std::vector<std::string>>& rows,
                          const std::vector<bool>& marked) {
  // Builds the bytes with dbf_bytes, setting a codepage byte and the given deletion marks.
  testing_support::DbfTable table{
      .records = rows, .marked = marked, .codepage = 0x57};
  for (const FieldSpec& f : fields)
    table.fields.push_back({f.name, f.type, f.width, f.decimals});
  return testing_support::dbf_bytes(table);
}

// top_set sets the marks itself from core, then the stage runs. Each input file's new bytes are
// compared with the bytes written before the run.
void ObservedExpectedTest::run_on_foreign_tables(
    const std::string& core, const std::string& cs1,
    const std::vector<maps_test::CityRow>& cities) {
  write_file("core.dbf", core);
  write_file("cs1.dbf", cs1);
  maps_test::make_cities(run.db, cities);
  analysis::top_set(run);
  analysis::observed_expected(run);
  run.db.close_all();
  EXPECT_TRUE(raised_nothing());
  expect_only_marks_changed(core, read_file("core.dbf"));
  expect_only_marks_changed(cs1, read_file("cs1.dbf"));
}

// Both tables come with marks already set that are not the top set's. With vperc 50 each city
// observes 1, and top's country values keep the 20-character field width, blanks included.
TEST_F(ObservedExpectedTest,
       InputTablesChangeOnlyInDeletionBytesAndHeaderDate) {
  const std::string core = foreign_table(kCoreFields,
                                         {{"2001", "Article", "50", "I1"},
                                          {"2001", "Review", "7", "I2"},
                                          {"2002", "Note", "3", "I3"},
                                          {"2002", "Note", "30", "I1"}},
                                         {true, false, true, false});
  const std::string cs1 = foreign_table(
      kAddressFields,
      {{"I1", "X, Y"}, {"I2", "X, Y"}, {"I3", "Z, Y"}, {"I1", "Z, Y"}},
      {false, true, false, true});
  run.vperc = Value::integer(50);
  run_on_foreign_tables(core, cs1,
                        {{"1", "1", "x", "y", 40}, {"1", "1", "z", "y", 4}});
  EXPECT_EQ(column("ucities", "observed"),
            (std::vector<std::string>{"     1", "     1"}));
  EXPECT_EQ(column("top", "country"),
            (std::vector<std::string>{"X, Y                ",
                                      "Z, Y                "}));
}

// Runs on the reference inputs with a single city, so only the check that the input tables kept
// their bytes matters.
TEST_F(ObservedExpectedTest, ReferenceInputTablesChangeOnlyInDeletionBytes) {
  const std::string core =
      read_file(test_data("reference/tiny-realistic/input/core.dbf"));
  const std::string cs1 =
      read_file(test_data("reference/tiny-realistic/input/cs1.dbf"));
  run_on_foreign_tables(core, cs1, {{"1", "1", "Leiden", "Netherlands", 40}});
}

}  // namespace
