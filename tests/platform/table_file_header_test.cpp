/*
 * Tests how TableFile lays out, checks and rewrites the header of a table file. Creation is
 * checked byte for byte against the bytes dbf_bytes builds. Any field list it rejects must log its
 * error and leave an existing file of the same name untouched. Opening damaged headers must fail
 * as corruption with a message naming the fault. The change counter in byte 31 and the date in
 * bytes 1 to 3 must be rewritten only when a record write happened. Each test works in the
 * fixture's folder through path() and small_table().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/table_file.h"
#include "support/dbf_bytes.h"
#include "support/error_checks.h"
#include "support/scratch_dir.h"
#include "support/table_file_fixture.h"

namespace platform {
namespace {

using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::TableFileTest;
using testing_support::today;
using testing_support::u16;
using testing_support::u32;
using testing_support::u8;
using testing_support::write_file;

// The name " line " comes back trimmed and upper-cased, and type 'c' upper-cased. The header of 65
// is 32 bytes of table header, one 32-byte field descriptor and the terminator. The record of 151
// is one deletion byte plus the width of 150.
TEST_F(TableFileTest, CreatesTheLinesTableByteForByte) {
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(
      TableFile::create(path("lines.dbf"), {{" line ", 'c', 150, 0}}, &t).ok());
  EXPECT_EQ(t->header_length(), 65);
  EXPECT_EQ(t->record_length(), 151);
  EXPECT_EQ(t->record_count(), 0u);
  ASSERT_EQ(t->fields().size(), 1u);
  EXPECT_EQ(t->fields()[0].name, "LINE");
  EXPECT_EQ(t->fields()[0].type, 'C');
  t->close();

  // A new table: dated today, the change counter at 1, no end-of-file byte.
  std::string expected =
      testing_support::dbf_bytes({.fields = {{"LINE", 'C', 150}},
                                  .change_counter = 1,
                                  .end_of_file = false});
  // Bytes 1 to 3 hold the creation date, so the expected bytes take today's date there.
  expected.replace(1, 3, today());
  EXPECT_EQ(read_file(path("lines.dbf")), expected);
}

TEST_F(TableFileTest, CreatesTheStructureDescriptionAndWideCharacterFields) {
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::create(path("temp.dbf"),
                                {{"field_name", 'C', 10, 0},
                                 {"field_type", 'C', 1, 0},
                                 {"field_len", 'N', 3, 0},
                                 {"field_dec", 'N', 4, 0}},
                                &t)
                  .ok());
  t->close();
  std::string bytes = read_file(path("temp.dbf"));
  // 161 is 32 + 4 × 32 + 1, and the record length of 19 is 1 + 10 + 1 + 3 + 4.
  ASSERT_EQ(bytes.size(), 161u);
  EXPECT_EQ(u16(bytes, 8), 161);
  EXPECT_EQ(u16(bytes, 10), 19);
  // Each descriptor starts at 32 + 32 × k and pads its name with zero bytes to 11. The fourth
  // field, FIELD_DEC, therefore starts at 128.
  EXPECT_EQ(bytes.substr(32, 11), std::string("FIELD_NAME\0", 11));
  EXPECT_EQ(bytes.substr(128, 11), std::string("FIELD_DEC\0\0", 11));
  EXPECT_EQ(u8(bytes, 128 + 16), 4);
  EXPECT_EQ(u8(bytes, 160), 0x0D);

  // A character width above 255: low byte in 16, high byte in 17; read back
  // whole.
  ASSERT_TRUE(
      TableFile::create(path("wide.dbf"), {{"text", 'C', 44, 1}}, &t).ok());
  t->close();
  bytes = read_file(path("wide.dbf"));
  // The descriptor's byte 16 (offset 48) holds the width's low byte, and byte 17 (offset 49) takes
  // the spec's fourth value. Together they make 44 + 1 × 256 = 300.
  EXPECT_EQ(u8(bytes, 48), 44);
  EXPECT_EQ(u8(bytes, 49), 1);
  ASSERT_TRUE(TableFile::open(path("wide.dbf"), &t).ok());
  EXPECT_EQ(t->fields()[0].width, 300);
  EXPECT_EQ(t->record_length(), 301);
}

TEST_F(TableFileTest, CreationErrorsRaiseTheirCodesAndLeaveTheFileAlone) {
  struct Case {
    std::vector<FieldSpec> fields;
    int code;
    const char* text;
    // These warnings must come first in the log, each naming its field, with the runtime error
    // after them.
    int cut_names =
        0;  // the first fields' names, each cut with a warning before
  };
  // A width of 65535 fails on the record size because the deletion byte makes 65536, and 40000 +
  // 30000 fails the same way. A lowercase 'd' is reported as 'D'.
  const Case cases[] = {
      {{{"  ", 'C', 5, 0}}, 313, "Empty field name"},
      {{{"a", 'C', 5, 0}, {"A ", 'N', 3, 0}},
       313,
       "Field# 2: field 'A' already available"},
      {{{"abcdefghijkl", 'C', 5, 0}, {"abcdefghijxx", 'C', 5, 0}},
       313,
       "Field# 2: field 'ABCDEFGHIJ' already available",
       2},
      {{{"a", ' ', 5, 0}}, 313, "Field# 1: Empty field type"},
      {{{"a", 'C', 1, 0}, {"b", 'N', 0, 0}}, 313, "Field# 2: Size must be > 0"},
      {{{"a", 'N', 21, 0}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", 'N', 20, 19}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", 'C', 0, 256}}, 320, "character field exceeds 64Kb"},
      {{{"a", 'C', 65535, 0}}, 320, "record size exceeds 64Kb"},
      {{{"a", 'C', 40000, 0}, {"b", 'C', 30000, 0}},
       320,
       "record size exceeds 64Kb"},
      {{{"a", 'd', 8, 0}}, 317, "unknown field type 'D'"},
  };
  // Each failing create targets this file, which must still read "keep me" afterwards.
  write_file(path("old.dbf"), "keep me");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorLog log;
    std::unique_ptr<TableFile> t;
    EXPECT_FALSE(TableFile::create(path("old.dbf"), c.fields, &t).ok());
    // On failure the output pointer stays null.
    EXPECT_EQ(t, nullptr);
    std::vector<testing_support::ExpectedError> expected;
    for (int field = 1; field <= c.cut_names; ++field) {
      expected.push_back({ErrorKind::kWarning, 0,
                          "Field# " + std::to_string(field) +
                              ": Name too long, truncated to 10 chars"});
    }
    expected.push_back({ErrorKind::kRuntime, c.code, c.text});
    EXPECT_TRUE(testing_support::holds_errors(log, expected));
    EXPECT_EQ(read_file(path("old.dbf")), "keep me");
  }
}

TEST_F(TableFileTest, LongNameIsCutWithAWarning) {
  ErrorLog log;
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::create(path("n.dbf"),
                                {{"a", 'C', 1, 0}, {"population_x", 'N', 5, 0}},
                                &t)
                  .ok());
  EXPECT_TRUE(
      holds_only_error(log, ErrorKind::kWarning, 0,
                       "Field# 2: Name too long, truncated to 10 chars"));
  EXPECT_EQ(t->fields()[1].name, "POPULATION");
}

// Every set_deletion counts as a write, even when it stores the byte already there. For example,
// 250 plus 10 writes passes 255 and ends at 6, while no writes leaves both counter and date as
// they were.
TEST_F(TableFileTest, ChangeCounterFollowsTheRewriteRule) {
  struct Case {
    int counter;
    int writes;
    int expected;
  };
  const Case cases[] = {
      {1, 5, 6},     // a new file after five writes
      {0, 3, 5},     // a counter of 0 gets 2 more
      {250, 10, 6},  // past 255: 4, plus 2
      {0, 256, 4},   // the count runs 1..255, then 2
      {7, 0, 7},     // no writes: the header stays as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.counter) + " + " + std::to_string(c.writes));
    std::string file = small_table({" abcde 1.5"});
    std::string bytes = read_file(file);
    // Byte 31 holds the change counter. Date byte 1 is set to 99 so that a rewritten header shows
    // today's date instead.
    bytes[31] = static_cast<char>(c.counter);
    bytes[1] = 99;  // an old date, to see whether the header is rewritten
    write_file(file, bytes);
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    for (int i = 0; i < c.writes; ++i)
      t->set_deletion(1, ' ');  // unchanged, still counted
    t->close();
    const std::string after = read_file(file);
    EXPECT_EQ(u8(after, 31), c.expected);
    EXPECT_EQ(after.substr(1, 3), c.writes == 0 ? bytes.substr(1, 3) : today());
    // Writing the same blank deletion byte leaves every byte from the descriptors on unchanged.
    EXPECT_EQ(after.substr(32), bytes.substr(32));
  }
}

// A valid two-record table "t.dbf" (header 97, records 10) with one byte
// changed or the file cut, and what opening it must say.
TEST_F(TableFileTest, DamagedHeadersOpenAsCorruptionNamingTheFault) {
  struct Case {
    const char* what;
    size_t at;  // byte to change, or npos
    int value;
    size_t cut_to;  // bytes to keep, or npos
    const char* message;
  };
  constexpr size_t npos = std::string::npos;
  // Bytes 8 and 9 give the header length and bytes 10 and 11 the record length, each low byte
  // first. Setting byte 9 to 1 turns 97 into 97 + 256 = 353, against a file of 97 + 2 × 10 = 117
  // bytes. Cutting to 116 leaves only one whole record.
  const Case cases[] = {
      {"truncated header", npos, 0, 20,
       "file of 20 bytes is shorter than a table header"},
      {"header beyond file", 9, 0x01, npos,
       "header length 353 beyond the file of 117 bytes"},
      {"header too short", 8, 0x10, npos, "header length 16 is too short"},
      {"record length 0", 10, 0, npos, "record length 0"},
      {"record length off", 10, 11, npos,
       "record length 11 is not 1 + the sum of the field widths (9)"},
      {"width 0", 48, 0, npos, "field NAME has width 0"},
      {"descriptors overflow", 8, 64, npos,
       "more field descriptors than the header length 64 holds"},
      {"cut inside the descriptors", npos, 0, 60,
       "header length 97 beyond the file of 60 bytes"},
      {"count beyond the records", 4, 9, npos,
       "header counts 9 records, the file holds 2 whole records"},
      {"cut inside the last record", npos, 0, 116,
       "header counts 2 records, the file holds 1 whole records"},
      {"cut after the header", npos, 0, 97,
       "header counts 2 records, the file holds 0 whole records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = read_file(small_table({" abcde 1.5", " xy   -2.0"}));
    if (c.at != npos) bytes[c.at] = static_cast<char>(c.value);
    if (c.cut_to != npos) bytes.resize(c.cut_to);
    write_file(path("t.dbf"), bytes);
    std::unique_ptr<TableFile> t;
    Status s = TableFile::open(path("t.dbf"), &t);
    EXPECT_TRUE(s.is_corruption());
    EXPECT_EQ(s.message(), path("t.dbf") + ": " + c.message);
    EXPECT_EQ(t, nullptr);
    // A failed open writes nothing to the file it rejected.
    EXPECT_EQ(read_file(path("t.dbf")), bytes);  // untouched
  }
  std::unique_ptr<TableFile> t;
  // A file that does not exist fails as not found, not as corruption.
  EXPECT_TRUE(TableFile::open(path("missing.dbf"), &t).is_not_found());
}

TEST_F(TableFileTest, BytesAfterTheLastRecordStayUntilTheTableGrows) {
  std::string bytes = read_file(small_table({" abcde 1.5", " xy   -2.0"}));
  bytes += "*part";  // another program's bytes after the records
  write_file(path("t.dbf"), bytes);

  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open(path("t.dbf"), &t).ok());
  EXPECT_EQ(t->record_count(), 2u);
  t->set_deletion(1, '*');
  t->close();
  std::string after = read_file(path("t.dbf"));
  EXPECT_EQ(u32(after, 4), 2u);
  // The extra "*part" bytes are not counted as a record, and setting a mark leaves them in place.
  EXPECT_EQ(after.substr(97), "*abcde 1.5 xy   -2.0*part");  // nothing cut

  // A closed table never ends with anything after its last record once it grew.
  ASSERT_TRUE(TableFile::open(path("t.dbf"), &t).ok());
  t->append_blank();
  t->close();
  after = read_file(path("t.dbf"));
  EXPECT_EQ(u32(after, 4), 3u);
  // The appended blank record's 10 bytes cover all 5 bytes of "*part", so nothing follows the last
  // record.
  EXPECT_EQ(after.substr(97), "*abcde 1.5 xy   -2.0" + std::string(10, ' '));
}

}  // namespace
}  // namespace platform
