/*
 * Tests the stage that turns waypoint text into the city table. Each case writes inp_gps.txt, runs
 * waypoint_import and then city_table, and reads the stored records back. The cases cover how a
 * line is cut at its commas into latitude, longitude, name and count, and which lines are dropped
 * as blank, control or header lines. They also cover where a T line stops the parse, how values
 * too wide for their field are reported and stored, and the byte layout of ucities.dbf and
 * temp.dbf. The fixture's raised and raised_nothing check the error box.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/cities_scratch.h"
#include "support/scratch_dir.h"

namespace {

using cities_test::City;
using cities_test::CityStageTest;
using cities_test::overflow;
using cities_test::read_cities;
using cities_test::read_dbf;
using testing_support::write_file;

class CityTableTest : public CityStageTest {
 protected:
  // city_table reads what waypoint_import left, so the two stages must run in this order; the
  // input file is rewritten on every call.
  std::vector<City> parse(const std::string& input) {
    write_file("inp_gps.txt", input);
    analysis::waypoint_import(run);
    analysis::city_table(run);
    return read_cities(run);
  }
};

TEST_F(CityTableTest, CutsTheWaypointLineAtItsCommas) {
  struct Case {
    const char* line;
    const char* latit;
    const char* longit;
    const char* city;
    const char* desc;
  };
  // The count is the rounded number after a single '=' ("number = 12.5" gives 13); a second '='
  // gives 0. It is right-aligned in five characters. Leading characters of the name that are not
  // letters are stripped, so "12 Rue X" keeps "Rue X" and "1234" keeps nothing. A byte above 127
  // counts as a letter. Lines beginning " T" or "t" are still records.
  const Case cases[] = {
      {"W,52.37,4.89,Amsterdam,number = 57,red,3,,", "52.37", "4.89",
       "Amsterdam", "   57"},
      {"W, 52.37, 4.89, Amsterdam,number = 57,", " 52.37", " 4.89", "Amsterdam",
       "   57"},
      // A description with no comma after it runs to the end of the line.
      {"W,52.37,4.89,Amsterdam,number = 57", "52.37", "4.89", "Amsterdam",
       "   57"},
      {"W,1,2,Delft,57", "1", "2", "Delft", "   57"},
      {"W,1,2,Delft,", "1", "2", "Delft", "    0"},
      {"W,52.37,4.89,Amsterdam", "52.37", "4.89", "", "    0"},
      {"W,52.37,4.89", "52.37", "", "", "    0"},
      {"W,52.37", "", "", "", "    0"},
      {"no comma at all", "", "", "", "    0"},
      {"W,1,2,Delft,57,", "1", "2", "Delft", "   57"},
      {"W,1,2,Delft,number = 12.5,", "1", "2", "Delft", "   13"},
      {"W,1,2,Delft,number = -3,", "1", "2", "Delft", "   -3"},
      {"W,1,2,Delft,n/a,", "1", "2", "Delft", "    0"},
      {"W,1,2,Delft,a=b=7,", "1", "2", "Delft", "    0"},
      {"W,1,2,12 Rue X,1,", "1", "2", "Rue X", "    1"},
      {"W,1,2, Paris,1,", "1", "2", "Paris", "    1"},
      {"W,1,2,'s-Hertogenbosch,1,", "1", "2", "s-Hertogenbosch", "    1"},
      {"W,1,2,1234,1,", "1", "2", "", "    1"},
      {"W,1,2,--,1,", "1", "2", "", "    1"},
      {"W,1,2,@home,1,", "1", "2", "home", "    1"},
      {"W,1,2,aachen,1,", "1", "2", "aachen", "    1"},
      {"W,1,2,\xe9vora x,1,", "1", "2", "\xe9vora x", "    1"},
      {" T,1,2,Tarbes,4,", "1", "2", "Tarbes", "    4"},
      {"t,1,2,Tours,4,", "1", "2", "Tours", "    4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A header line is put first because the first kept line is always taken as the header, never
    // as a record.
    const auto cities = parse(std::string("header\n") + c.line + "\n");
    ASSERT_EQ(cities.size(), 1u);
    EXPECT_EQ(cities[0].latit, c.latit);
    EXPECT_EQ(cities[0].longit, c.longit);
    EXPECT_EQ(cities[0].city, c.city);
    EXPECT_EQ(cities[0].desc, c.desc);
    EXPECT_EQ(cities[0].country, "");
    EXPECT_EQ(cities[0].width, "     ");
  }
  EXPECT_TRUE(raised_nothing());
}

// "W,1,2," is six characters and the name 140, so the comma before the description is character
// 147, and "n=9" fills 148 to 150.
TEST_F(CityTableTest, DescriptionCutAtThe150thCharacterRunsToThere) {
  // Characters 148 to 150 are "n=9"; the fifth comma lies beyond the line.
  const std::string name(140, 'N');
  const auto cities = parse("header\nW,1,2," + name + ",n=95,\n");
  ASSERT_EQ(cities.size(), 1u);
  EXPECT_EQ(cities[0].desc, "    9");
  // The name overflowed its field: reported, then stored cut.
  EXPECT_TRUE(raised({overflow(
      "'NNNNNNNNNNNNNNNNNNNN...' trimmed lenght=140 > C40.0 field")}));
  // The stored name keeps only the first 40 characters, the width of CITY, while the message shows
  // its first 20.
  EXPECT_EQ(cities[0].city, name.substr(0, 40));
}

TEST_F(CityTableTest, ChoosesTheHeaderAndStopsAtTheFirstTLine) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> names;
  };
  // A T line stops the parse only after the header has been chosen. Lines that are empty, all
  // blank, or begin with a tab or a control byte are dropped before the header is picked. In the
  // control case the header is "h", and the NUL line that holds Z is dropped.
  const Case cases[] = {
      {"T, line stops the parse",
       "h\nW,1,2,A,1,\nW,1,2,B,1,\nW,1,2,C,1,\nT,1,2,D,1,\nW,1,2,E,1,\n",
       {"A", "B", "C"}},
      {"a header beginning T, does not stop it",
       "T,header\nW,1,2,A,1,\n",
       {"A"}},
      {"T, right after the header", "h\nT,x\nW,1,2,A,1,\n", {}},
      {"blank and tab lines dropped before the header",
       "\n   \n\tx\nh\n\nW,1,2,A,1,\n\t\nW,1,2,B,1,\n",
       {"A", "B"}},
      {"control bytes begin dropped lines",
       std::string("\x01h\nh\n") + '\0' + "W,1,2,Z,1,\nW,1,2,A,1,\n",
       {"A"}},
      {"a blank then text stays", "h\n x,1,2,A,1,\n", {"A"}},
      {"no header: the first waypoint is taken as it",
       "W,1,2,A,1,\nW,1,2,B,1,\n",
       {"B"}},
      {"a blank name still makes a record",
       "h\nW,1,2,,1,\nW,1,2,A,1,\n",
       {"", "A"}},
      {"only a header", "h\n", {}},
      {"empty", "", {}},
      {"only CRs", "\r\r\r\r\r", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cities = parse(c.input);
    std::vector<std::string> names;
    for (const auto& city : cities) names.push_back(city.city);
    EXPECT_EQ(names, c.names);
  }
}

// Trailing blanks are trimmed before the width check, so the second latitude fits. A too-long
// latitude is stored cut to ten characters, while too-wide counts are stored blank. -9999 fits
// five characters, and 99999.4 rounds to 99999, which fits.
TEST_F(CityTableTest, OverflowsReachTheErrorBoxAndStoreTheFallback) {
  const auto cities = parse(
      "h\n"
      "W,12345678901,2,A,1,\n"      // latitude of 11 characters
      "W,1234567890  ,2,B,1,\n"     // 10 characters and blanks: no message
      "W,1,2,C,number = 123456,\n"  // count of six digits
      "W,1,2,D,number = -9999,\n"
      "W,1,2,E,number = 99999.4,\n"
      "W,1,2,F,number = 1e300,\n"
      "W,1,2,G,number = -1e9,\n");
  EXPECT_TRUE(
      raised({overflow("'12345678901...' trimmed lenght=11 > C10.0 field"),
              overflow("123456.00 = 123456 > N5.0 field"),
              overflow("in assign;1000000000000000052504760"),  // 1e300 in full
              overflow("-1000000000.00 = -1000000000 > N5.0 field")}));
  ASSERT_EQ(cities.size(), 7u);
  EXPECT_EQ(cities[5].desc, "     ");
  EXPECT_EQ(cities[6].desc, "     ");
  EXPECT_EQ(cities[0].latit, "1234567890");
  EXPECT_EQ(cities[1].latit, "1234567890");
  EXPECT_EQ(cities[2].desc, "     ");
  EXPECT_EQ(cities[3].desc, "-9999");
  EXPECT_EQ(cities[4].desc, "99999");
}

// Header length 417 is the 32-byte file header plus 12 descriptors of 32 bytes plus one terminator
// byte. Record length 159 is one deletion byte plus the widths 10+10+40+40+5+5+6+6+9+9+9+9 = 158.
TEST_F(CityTableTest, CreatesTheCityTableLayout) {
  parse("h\nW,1,2,A,1,\n");
  const auto ucities = read_dbf("ucities.dbf");
  EXPECT_EQ(ucities.header_length, 417);
  EXPECT_EQ(ucities.record_length, 159);
  ASSERT_EQ(ucities.count, 1u);
  EXPECT_EQ(ucities.bytes.size(), 417u + 159u);
  struct Field {
    const char* name;
    char type;
    int width;
    int decimals;
  };
  const Field fields[] = {
      {"LATIT", 'C', 10, 0},   {"LONGIT", 'C', 10, 0},  {"CITY", 'C', 40, 0},
      {"COUNTRY", 'C', 40, 0}, {"DESC", 'N', 5, 0},     {"WIDTH", 'N', 5, 2},
      {"PERCRANK", 'N', 6, 2}, {"OBSERVED", 'N', 6, 0}, {"EXPECTED", 'N', 9, 4},
      {"RESIDUAL", 'N', 9, 3}, {"PERCENT", 'N', 9, 3},  {"ZSCORE", 'N', 9, 3},
  };
  for (size_t i = 0; i < std::size(fields); ++i) {
    SCOPED_TRACE(fields[i].name);
    // Each descriptor holds the name padded with NULs to 11 bytes, the type at byte 11, the width
    // at byte 16 and the decimals at byte 17.
    const std::string d = ucities.bytes.substr(32 + 32 * i, 32);
    std::string name(fields[i].name);
    name.resize(11, '\0');
    EXPECT_EQ(d.substr(0, 11), name);
    EXPECT_EQ(d[11], fields[i].type);
    EXPECT_EQ(d[16], fields[i].width);
    EXPECT_EQ(d[17], fields[i].decimals);
  }
  // The record starts with a blank deletion byte, then "1" padded to 10, "2" padded to 10, "A"
  // padded to 40, a blank COUNTRY of 40 and DESC "    1". The last 53 blanks are the seven numeric
  // fields 5+6+6+9+9+9+9 left empty.
  const std::string expected =
      std::string(" 1") + std::string(9, ' ') + "2" + std::string(9, ' ') +
      "A" + std::string(39 + 40, ' ') + "    1" + std::string(53, ' ');
  EXPECT_EQ(ucities.record(0), expected);

  // The description keeps the twelve rows.
  const auto temp = read_dbf("temp.dbf");
  ASSERT_EQ(temp.count, 12u);
  EXPECT_EQ(temp.record(0), " latit     c 10    ");
  EXPECT_EQ(temp.record(8), " expected  n  9   4");
}

TEST_F(CityTableTest, AnyBytesInALineAreParsedSafely) {
  std::string input = "h\n";
  for (int b = 0; b < 256; ++b) {
    input += "W,1,2,";
    input += static_cast<char>(b);
    input += "x,";
    input += static_cast<char>(b);
    input += "=1,\n";
  }
  // With 255 one-line waypoints plus the three pieces "W,1,2,", "x," and "=1," of the byte-10
  // line, the count is 258.
  const auto cities = parse(input);
  // The two LFs of the line of byte 10 make it three lines, each a record;
  // every other byte, CR and NUL included, stays inside its line.
  EXPECT_EQ(cities.size(), 258u);
  EXPECT_TRUE(raised_nothing());
}

}  // namespace
