/*
 * Checks waypoint_import, which copies "inp_gps.txt" to "inp2.txt" with its line ends normalised
 * and then loads each line into the one-field table "lines" in area 1. The cases put chunk
 * boundaries every 100 bytes. Line ends are normalised within each chunk, and trailing blanks are
 * dropped only from a short last chunk. Further tests check the records, where the table is left
 * positioned, and the dBase layout of the two tables it writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/cities_scratch.h"
#include "support/scratch_dir.h"

namespace {

using cities_test::CityStageTest;
using cities_test::read_dbf;
using cities_test::rtrim;
using testing_support::read_file;
using testing_support::write_file;

class WaypointImportTest : public CityStageTest {
 protected:
  // The records of "lines.dbf" without trailing blanks, read after the run
  // has closed its tables.
  std::vector<std::string> lines() {
    // Closing the tables first means the file is read as the run left it.
    run.db.close_all();
    const auto f = read_dbf("lines.dbf");
    std::vector<std::string> out;
    for (uint32_t k = 0; k < f.count; ++k)
      out.push_back(rtrim(f.field(k, 1, 150)));
    return out;
  }
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST_F(WaypointImportTest, NormalisesLineEndsChunkByChunk) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  const std::string x99 = repeat('x', 99);
  const std::string x247 = repeat('x', 247);
  const std::string full200 = repeat('y', 197) + "  \n";
  // In the split case byte 100 is the CR, so the next chunk starts with a bare LF, which gets its
  // own CR and leaves CR CR LF. The blank cases use 250 bytes, which make chunks of 100, 100 and a
  // short 50 whose trailing blanks are lost unless a line break ends them.
  const Case cases[] = {
      {"LF becomes CR LF", "a\nb\n", "a\r\nb\r\n"},
      {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"mixed line ends", "a\r\nb\nc", "a\r\nb\r\nc"},
      {"CR CR LF stays", "a\r\r\nb", "a\r\r\nb"},
      {"two CRs become one", "a\r\rb", "a\rb"},
      {"three CRs become two", "\r\r\r", "\r\r"},
      {"four CRs become two", "\r\r\r\r", "\r\r"},
      {"a lone CR stays", "a\rb\n", "a\rb\r\n"},
      {"CR LF split at byte 100", x99 + "\r\nz", x99 + "\r\r\nz"},
      {"last short chunk loses its blanks", x247 + "   ", x247},
      {"an LF at the end keeps them", x247 + "   \n", x247 + "   \r\n"},
      {"full chunks keep their blanks", full200, repeat('y', 197) + "  \r\n"},
      {"blanks end a full chunk, more follows", repeat('y', 98) + "  z",
       repeat('y', 98) + "  z"},
      {"other bytes unchanged", std::string("\0\x01\xff\t\x1a", 5) + "\n",
       std::string("\0\x01\xff\t\x1a", 5) + "\r\n"},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("inp_gps.txt", c.input);
    analysis::waypoint_import(run);
    EXPECT_EQ(read_file("inp2.txt"), c.expected);
  }
}

TEST_F(WaypointImportTest, MissingInputGivesEmptyFileAndNoLines) {
  write_file("inp2.txt", "old");
  analysis::waypoint_import(run);
  EXPECT_TRUE(testing_support::exists("inp2.txt"));
  EXPECT_EQ(read_file("inp2.txt"), "");
  EXPECT_EQ(run.db.area(1).reccount(), 0u);
  EXPECT_TRUE(run.db.area(1).eof());
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(raised_nothing());
}

TEST_F(WaypointImportTest, ImportsOneRecordPerLine) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> records;
  };
  // 1175 bytes of a, then 25 of b. The expected records are the first 150 a bytes and then the 25
  // b bytes; the rest of the a run gives no record.
  const std::string long1200 = repeat('a', 1175) + repeat('b', 25);
  const Case cases[] = {
      {"LF and CR LF give the same records",
       "h\nW,1\r\n\nW,2",
       {"h", "W,1", "", "W,2"}},
      {"CR CR LF and a doubled CR", "h\r\r\na\r\rb\n", {"h", "a\rb"}},
      {"a CR inside a line stays", "h\na\rb\n", {"h", "a\rb"}},
      {"a line is cut to 150", repeat('c', 160) + "\n", {repeat('c', 150)}},
      {"a line of 1200 bytes gives two records",
       long1200 + "\n",
       {repeat('a', 150), repeat('b', 25)}},
      {"CR line ends only make one long line",
       repeat('\r', 1) + "a\rb\rc",
       {"\ra\rb\rc"}},
      {"blank lines give blank records", "h\n   \n\n", {"h", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("inp_gps.txt", c.input);
    analysis::waypoint_import(run);
    EXPECT_EQ(lines(), c.records);
  }
}

TEST_F(WaypointImportTest, LeavesLinesOpenOnTheSecondRecord) {
  // The header line is record 1, and the import leaves the table on record 2, the first waypoint.
  write_file("inp_gps.txt", "header\nW,1\nW,2\n");
  analysis::waypoint_import(run);
  EXPECT_EQ(run.db.current_number(), 1);
  EXPECT_EQ(run.db.area(1).alias(), "lines");
  EXPECT_EQ(run.db.area(1).recno(), 2u);

  // With only a header there is no record 2, so the table is at end of file with recno one past
  // its only record.
  write_file("inp_gps.txt", "header only\n");
  analysis::waypoint_import(run);
  EXPECT_TRUE(run.db.area(1).eof());
  EXPECT_EQ(run.db.area(1).recno(), 2u);
}

TEST_F(WaypointImportTest, WritesTheDescriptionAndTheLinesTable) {
  write_file("inp_gps.txt", "header\n");
  analysis::waypoint_import(run);
  run.db.close_all();

  // 161 is a 32-byte header, four 32-byte field descriptors and one terminator byte; the one
  // record names the field line, type c, length 150.
  const auto temp = read_dbf("temp.dbf");
  EXPECT_EQ(temp.header_length, 161);
  EXPECT_EQ(temp.record_length, 19);
  ASSERT_EQ(temp.count, 1u);
  EXPECT_EQ(temp.record(0), " line      c150    ");
  EXPECT_EQ(temp.bytes.size(), 161u + 19u);

  // 65 is 32 + one descriptor + a terminator, the record length of 151 is the deletion flag plus
  // the 150-byte field, and no byte follows the last record.
  const auto lines = read_dbf("lines.dbf");
  EXPECT_EQ(lines.header_length, 65);
  EXPECT_EQ(lines.record_length, 151);
  EXPECT_EQ(lines.bytes.substr(32, 11), std::string("LINE\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(lines.bytes[43], 'C');
  EXPECT_EQ(static_cast<unsigned char>(lines.bytes[48]), 150);
  EXPECT_EQ(lines.count, 1u);
  EXPECT_EQ(lines.bytes.size(), 65u + 151u);
}

}  // namespace
