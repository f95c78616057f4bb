#include "platform/table_file.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/dbf_bytes.h"
#include "support/error_checks.h"
#include "support/failing_file_system.h"
#include "support/memory_file_system.h"
#include "support/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::test_data;
using testing_support::write_file;

int u8(const std::string& bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }
int u16(const std::string& bytes, size_t at) { return u8(bytes, at) | u8(bytes, at + 1) << 8; }
uint32_t u32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(u16(bytes, at)) | static_cast<uint32_t>(u16(bytes, at + 2)) << 16;
}

// The date bytes a header written today carries.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<char>(local.tm_year), static_cast<char>(local.tm_mon + 1),
          static_cast<char>(local.tm_mday)};
}

class TableFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  // A table "t.dbf" with NAME C5 and N N4.1, holding these rows.
  std::string small_table(const std::vector<std::string>& rows) {
    std::unique_ptr<TableFile> t;
    EXPECT_TRUE(TableFile::create(path("t.dbf"), {{"name", 'C', 5, 0}, {"n", 'N', 4, 1}}, &t).ok());
    for (const std::string& row : rows) {
      t->append_blank();
      t->write_record(t->record_count(), row.c_str());
    }
    t->close();
    return path("t.dbf");
  }

  testing_support::ScratchDir dir_;
};

TEST_F(TableFileTest, CreatesTheLinesTableByteForByte) {
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::create(path("lines.dbf"), {{" line ", 'c', 150, 0}}, &t).ok());
  EXPECT_EQ(t->header_length(), 65);
  EXPECT_EQ(t->record_length(), 151);
  EXPECT_EQ(t->record_count(), 0u);
  ASSERT_EQ(t->fields().size(), 1u);
  EXPECT_EQ(t->fields()[0].name, "LINE");
  EXPECT_EQ(t->fields()[0].type, 'C');
  t->close();

  // A new table: dated today, the change counter at 1, no end-of-file byte.
  std::string expected = testing_support::dbf_bytes(
      {.fields = {{"LINE", 'C', 150}}, .change_counter = 1, .end_of_file = false});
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
  ASSERT_EQ(bytes.size(), 161u);
  EXPECT_EQ(u16(bytes, 8), 161);
  EXPECT_EQ(u16(bytes, 10), 19);
  EXPECT_EQ(bytes.substr(32, 11), std::string("FIELD_NAME\0", 11));
  EXPECT_EQ(bytes.substr(128, 11), std::string("FIELD_DEC\0\0", 11));
  EXPECT_EQ(u8(bytes, 128 + 16), 4);
  EXPECT_EQ(u8(bytes, 160), 0x0D);

  // A character width above 255: low byte in 16, high byte in 17; read back whole.
  ASSERT_TRUE(TableFile::create(path("wide.dbf"), {{"text", 'C', 44, 1}}, &t).ok());
  t->close();
  bytes = read_file(path("wide.dbf"));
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
    int cut_names = 0;  // the first fields' names, each cut with a warning before
  };
  const Case cases[] = {
      {{{"  ", 'C', 5, 0}}, 313, "Empty field name"},
      {{{"a", 'C', 5, 0}, {"A ", 'N', 3, 0}}, 313, "Field# 2: field 'A' already available"},
      {{{"abcdefghijkl", 'C', 5, 0}, {"abcdefghijxx", 'C', 5, 0}},
       313, "Field# 2: field 'ABCDEFGHIJ' already available", 2},
      {{{"a", ' ', 5, 0}}, 313, "Field# 1: Empty field type"},
      {{{"a", 'C', 1, 0}, {"b", 'N', 0, 0}}, 313, "Field# 2: Size must be > 0"},
      {{{"a", 'N', 21, 0}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", 'N', 20, 19}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", 'C', 0, 256}}, 320, "character field exceeds 64Kb"},
      {{{"a", 'C', 65535, 0}}, 320, "record size exceeds 64Kb"},
      {{{"a", 'C', 40000, 0}, {"b", 'C', 30000, 0}}, 320, "record size exceeds 64Kb"},
      {{{"a", 'd', 8, 0}}, 317, "unknown field type 'D'"},
  };
  write_file(path("old.dbf"), "keep me");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorLog log;
    std::unique_ptr<TableFile> t;
    EXPECT_FALSE(TableFile::create(path("old.dbf"), c.fields, &t).ok());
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
  ASSERT_TRUE(TableFile::create(path("n.dbf"), {{"a", 'C', 1, 0}, {"population_x", 'N', 5, 0}}, &t)
                  .ok());
  EXPECT_TRUE(holds_only_error(log, ErrorKind::kWarning, 0,
                               "Field# 2: Name too long, truncated to 10 chars"));
  EXPECT_EQ(t->fields()[1].name, "POPULATION");
}

TEST_F(TableFileTest, AppendsKeepTheFileExactAndNeverWriteAnEndOfFileByte) {
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::create(path("big.dbf"), {{"k", 'N', 7, 0}}, &t).ok());
  constexpr uint32_t kRecords = 200000;  // enough to grow the file many times
  for (uint32_t k = 1; k <= kRecords; ++k) {
    ASSERT_TRUE(t->append_blank());
    char* r = t->record_for_update(k);
    std::snprintf(r + 1, 8, "%7u", k);
    t->count_record_write();
  }
  t->flush_header();  // as when an index is built: the file is cut here too
  EXPECT_EQ(fs::file_size(path("big.dbf")), 65u + kRecords * 8u);
  ASSERT_TRUE(t->append_blank());
  t->close();

  const std::string bytes = read_file(path("big.dbf"));
  ASSERT_EQ(bytes.size(), 65u + (kRecords + 1) * 8u);
  EXPECT_EQ(u32(bytes, 4), kRecords + 1);
  EXPECT_EQ(bytes.substr(65 + 8 * 41, 8), "      42");
  EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string(8, ' '));

  ASSERT_TRUE(TableFile::open(path("big.dbf"), &t).ok());
  EXPECT_EQ(t->record_count(), kRecords + 1);
  EXPECT_EQ(t->field_text(123, 0), "    123");
}

TEST_F(TableFileTest, ChangeCounterFollowsTheRewriteRule) {
  struct Case {
    int counter;
    int writes;
    int expected;
  };
  const Case cases[] = {
      {1, 5, 6},    // a new file after five writes
      {0, 3, 5},    // a counter of 0 gets 2 more
      {250, 10, 6}, // past 255: 4, plus 2
      {0, 256, 4},  // the count runs 1..255, then 2
      {7, 0, 7},    // no writes: the header stays as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.counter) + " + " + std::to_string(c.writes));
    std::string file = small_table({" abcde 1.5"});
    std::string bytes = read_file(file);
    bytes[31] = static_cast<char>(c.counter);
    bytes[1] = 99;  // an old date, to see whether the header is rewritten
    write_file(file, bytes);
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    for (int i = 0; i < c.writes; ++i) t->set_deletion(1, ' ');  // unchanged, still counted
    t->close();
    const std::string after = read_file(file);
    EXPECT_EQ(u8(after, 31), c.expected);
    EXPECT_EQ(after.substr(1, 3), c.writes == 0 ? bytes.substr(1, 3) : today());
    EXPECT_EQ(after.substr(32), bytes.substr(32));
  }
}

TEST_F(TableFileTest, RecordsReadAndWriteInPlace) {
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open(small_table({" abcde 1.5", " xy   -2.0"}), &t).ok());
  EXPECT_EQ(t->field_offset(0), 1);
  EXPECT_EQ(t->field_offset(1), 6);
  EXPECT_EQ(t->field_text(2, 0), "xy   ");
  EXPECT_EQ(t->field_text(2, 1), "-2.0");
  t->set_deletion(2, '*');
  EXPECT_TRUE(t->deleted(2));
  EXPECT_FALSE(t->deleted(1));
  // Record numbers out of range read blank and write nowhere.
  EXPECT_EQ(std::string(t->record(3), 10), std::string(10, ' '));
  t->write_record(0, "*zzzzz9999");
  t->record_for_update(99)[0] = '*';
  t->close();
  EXPECT_EQ(read_file(path("t.dbf")).substr(97), " abcde 1.5*xy   -2.0");
}

// A valid two-record table "t.dbf" (header 97, records 10) with one byte
// changed or the file cut, and what opening it must say.
TEST_F(TableFileTest, DamagedHeadersOpenAsCorruptionNamingTheFault) {
  struct Case {
    const char* what;
    size_t at;       // byte to change, or npos
    int value;
    size_t cut_to;   // bytes to keep, or npos
    const char* message;
  };
  constexpr size_t npos = std::string::npos;
  const Case cases[] = {
      {"truncated header", npos, 0, 20, "file of 20 bytes is shorter than a table header"},
      {"header beyond file", 9, 0x01, npos, "header length 353 beyond the file of 117 bytes"},
      {"header too short", 8, 0x10, npos, "header length 16 is too short"},
      {"record length 0", 10, 0, npos, "record length 0"},
      {"record length off", 10, 11, npos,
       "record length 11 is not 1 + the sum of the field widths (9)"},
      {"width 0", 48, 0, npos, "field NAME has width 0"},
      {"descriptors overflow", 8, 64, npos, "more field descriptors than the header length 64 holds"},
      {"cut inside the descriptors", npos, 0, 60, "header length 97 beyond the file of 60 bytes"},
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
    EXPECT_EQ(read_file(path("t.dbf")), bytes);  // untouched
  }
  std::unique_ptr<TableFile> t;
  EXPECT_TRUE(TableFile::open(path("missing.dbf"), &t).is_not_found());
}

TEST_F(TableFileTest, CountBeyondTheFileReadsTheWholeRecordsAndLosesNothing) {
  std::string bytes = read_file(small_table({" abcde 1.5", " xy   -2.0"}));
  bytes[4] = 9;               // claims nine records
  bytes += "*part";           // half a third record
  write_file(path("t.dbf"), bytes);

  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open(path("t.dbf"), &t).ok());
  EXPECT_EQ(t->record_count(), 2u);
  t->set_deletion(1, '*');
  t->close();
  std::string after = read_file(path("t.dbf"));
  EXPECT_EQ(u32(after, 4), 2u);                    // no record that is not there
  EXPECT_EQ(after.substr(97), "*abcde 1.5 xy   -2.0*part");  // nothing cut

  // A closed table never ends with anything after its last record once it grew.
  ASSERT_TRUE(TableFile::open(path("t.dbf"), &t).ok());
  t->append_blank();
  t->close();
  after = read_file(path("t.dbf"));
  EXPECT_EQ(u32(after, 4), 3u);
  EXPECT_EQ(after.substr(97), "*abcde 1.5 xy   -2.0" + std::string(10, ' '));
}

TEST_F(TableFileTest, PackKeepsUnmarkedRecordsInOrder) {
  struct Case {
    std::vector<std::string> rows;
    std::string packed;
  };
  const Case cases[] = {
      {{" a    1.0", "*b    2.0", " c    3.0", "*d    4.0"}, " a    1.0 c    3.0"},
      {{" a    1.0", " b    2.0"}, " a    1.0 b    2.0"},
      {{"*a    1.0", "*b    2.0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    std::vector<std::string> rows;
    for (const std::string& r : c.rows) rows.push_back(r + " ");  // 10-byte records
    std::string file = small_table(rows);
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    ASSERT_TRUE(t->pack().ok());
    EXPECT_EQ(t->record_count(), c.packed.size() / 9);
    t->close();
    std::string bytes = read_file(file);
    std::string expected_records;
    for (size_t i = 0; i < c.packed.size(); i += 9) expected_records += c.packed.substr(i, 9) + " ";
    EXPECT_EQ(bytes.substr(97), expected_records);
    EXPECT_EQ(u32(bytes, 4), c.packed.size() / 9);
    EXPECT_EQ(bytes.substr(1, 3), today());
  }
}

TEST_F(TableFileTest, PackDropsAnEndOfFileByteAndLeavesAnEmptyTableAlone) {
  std::string bytes = read_file(small_table({"*abcde 1.5", " xy   -2.0"}));
  write_file(path("t.dbf"), bytes + "\x1a");
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open(path("t.dbf"), &t).ok());
  ASSERT_TRUE(t->pack().ok());
  t->close();
  EXPECT_EQ(read_file(path("t.dbf")).substr(97), " xy   -2.0");

  std::string empty = read_file(small_table({}));
  empty[1] = 99;
  write_file(path("t.dbf"), empty);
  ASSERT_TRUE(TableFile::open(path("t.dbf"), &t).ok());
  ASSERT_TRUE(t->pack().ok());
  t->close();
  EXPECT_EQ(read_file(path("t.dbf")), empty);
}

TEST_F(TableFileTest, ForeignTableKeepsEverythingItDidNotChange) {
  const fs::path source = test_data("reference/tiny-realistic/input/cs1.dbf");
  const std::string original = read_file(source);
  write_file(path("cs1.dbf"), original);

  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open(path("cs1.dbf"), &t).ok());
  EXPECT_EQ(t->record_count(), u32(original, 4));
  ASSERT_GE(t->fields().size(), 3u);
  EXPECT_EQ(t->fields()[0].name, "NR");
  EXPECT_EQ(t->fields()[1].name, "ADDR");
  EXPECT_EQ(t->field_offset(1), 1 + t->fields()[0].width);
  t->close();
  EXPECT_EQ(read_file(path("cs1.dbf")), original);  // opened and closed: untouched

  ASSERT_TRUE(TableFile::open(path("cs1.dbf"), &t).ok());
  for (uint32_t k = 1; k <= t->record_count(); ++k) t->set_deletion(k, '*');
  for (uint32_t k = 1; k <= t->record_count(); ++k) t->set_deletion(k, ' ');
  t->close();
  std::string after = read_file(path("cs1.dbf"));
  ASSERT_EQ(after.size(), original.size());  // end-of-file byte kept
  EXPECT_EQ(after.substr(1, 3), today());
  EXPECT_EQ(after.substr(4, 27), original.substr(4, 27));  // codepage byte kept
  EXPECT_EQ(after.substr(32), original.substr(32));
}

TEST_F(TableFileTest, FullDiskRaisesTheWriteErrorAndChangesNothing) {
  std::string file = small_table({" abcde 1.5"});
  const std::string before = read_file(file);
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open(file, &t).ok());

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  tight.rlim_cur = before.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  ErrorLog log;
  const bool appended = t->append_blank();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(appended);
  ASSERT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, "Write error"));
  EXPECT_EQ(t->record_count(), 1u);
  t->close();
  EXPECT_EQ(read_file(file), before);
}

// Appends 5000 records of 8 bytes to a new table "grow.dbf" and closes it.
// Returns whether every append succeeded.
bool build_growing_table(const std::string& file) {
  std::unique_ptr<TableFile> t;
  if (!TableFile::create(file, {{"k", 'N', 7, 0}}, &t).ok()) return false;
  for (uint32_t k = 1; k <= 5000; ++k) {
    if (!t->append_blank()) return false;
    std::snprintf(t->record_for_update(k) + 1, 8, "%7u", k);
    t->count_record_write();
  }
  t->close();
  return true;
}

TEST_F(TableFileTest, GrowsByWhatTheDiskCanGiveAndEndsAtItsRealSize) {
  const uint64_t final_size = 65 + 5000 * 8;  // far below one growth step
  for (const uint64_t room : {final_size, final_size + 1000, uint64_t{1} << 30}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    testing_support::FailingFileSystem files;
    files.limit_file_size(room);
    ErrorLog log;
    EXPECT_TRUE(build_growing_table(path("grow.dbf")));
    EXPECT_TRUE(log.reports.empty());
    EXPECT_EQ(fs::file_size(path("grow.dbf")), final_size);
  }
}

TEST_F(TableFileTest, FileSizeLimitOfTheProcessLetsATableGrowToIt) {
  // As the program runs: SIGXFSZ ignored, so that the limit fails a call
  // instead of ending the process.
  const uint64_t final_size = 65 + 5000 * 8;
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  for (const uint64_t limit : {final_size, final_size - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    struct rlimit tight = saved;
    tight.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    ErrorLog log;
    const bool built = build_growing_table(path("grow.dbf"));
    setrlimit(RLIMIT_FSIZE, &saved);
    if (limit >= final_size) {
      EXPECT_TRUE(built);
      EXPECT_TRUE(log.reports.empty());
      EXPECT_EQ(fs::file_size(path("grow.dbf")), final_size);
    } else {
      EXPECT_FALSE(built);
      EXPECT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, "Write error"));
    }
  }
  signal(SIGXFSZ, old_handler);
}

TEST_F(TableFileTest, TableThatMayOnlyBeReadReadsAsAnyAndRefusesChanges) {
  struct Case {
    const char* change;
    std::function<void(TableFile&)> apply;
    bool raises;  // the write error, once
  };
  const Case cases[] = {
      {"none", [](TableFile&) {}, false},
      {"a mark", [](TableFile& t) { t.set_deletion(1, '*'); }, true},
      {"a field",
       [](TableFile& t) {
         t.record_for_update(2)[1] = 'Q';
         t.count_record_write();
       },
       true},
      {"an append", [](TableFile& t) { EXPECT_FALSE(t.append_blank()); }, true},
      {"a pack", [](TableFile& t) { EXPECT_TRUE(t.pack().is_io_error()); }, false},
  };
  const std::string file = small_table({"*abcde 1.5", " xy   -2.0"});
  const std::string before = read_file(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    testing_support::FailingFileSystem files;
    files.fail(testing_support::FailingFileSystem::Fault::kWriteAccess, file);
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    EXPECT_TRUE(t->read_only());
    EXPECT_EQ(t->field_text(2, 0), "xy   ");
    EXPECT_TRUE(t->deleted(1));
    ErrorLog log;
    c.apply(*t);
    t->close();
    if (c.raises) {
      EXPECT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, "Write error"));
    } else {
      EXPECT_TRUE(log.reports.empty());
    }
    EXPECT_EQ(read_file(file), before);
  }
}

TEST_F(TableFileTest, TablesInMemoryComeOutAsOnTheDisk) {
  ASSERT_TRUE(build_growing_table("grow.dbf"));
  const std::string on_disk = read_file("grow.dbf");
  testing_support::MemoryFileSystem memory;
  ASSERT_TRUE(build_growing_table("grow.dbf"));
  EXPECT_EQ(memory.get("grow.dbf"), on_disk);
  // Packed and reopened in memory, as the run does.
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open("grow.dbf", &t).ok());
  t->set_deletion(1, '*');
  ASSERT_TRUE(t->pack().ok());
  t->close();
  ASSERT_TRUE(TableFile::open("grow.dbf", &t).ok());
  EXPECT_EQ(t->record_count(), 4999u);
  EXPECT_EQ(t->field_text(1, 0), "      2");
}

}  // namespace
}  // namespace platform
