#include "platform/table_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/dbf_bytes.h"
#include "support/error_checks.h"
#include "support/failing_file_system.h"
#include "support/memory_file_system.h"
#include "support/scratch_dir.h"
#include "support/table_file_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::test_data;
using testing_support::write_error;
using testing_support::write_file;

using testing_support::build_growing_table;
using testing_support::TableFileTest;
using testing_support::today;
using testing_support::u32;
using testing_support::wide_table;

TEST_F(TableFileTest, AppendsKeepTheFileExactAndNeverWriteAnEndOfFileByte) {
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::create(path("big.dbf"), {{"k", 'N', 7, 0}}, &t).ok());
  constexpr uint32_t kRecords = 200000;  // enough to grow the file many times
  for (uint32_t k = 1; k <= kRecords; ++k) {
    ASSERT_TRUE(t->append_blank());
    // Seven digits; the NUL that snprintf adds has no room in the record.
    char text[8];
    std::snprintf(text, sizeof text, "%7u", k);
    std::memcpy(t->record_for_update(k) + 1, text, 7);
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

TEST_F(TableFileTest, RecordsReadAndWriteInPlace) {
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(
      TableFile::open(small_table({" abcde 1.5", " xy   -2.0"}), &t).ok());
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

TEST_F(TableFileTest, PackKeepsUnmarkedRecordsInOrder) {
  struct Case {
    std::vector<std::string> rows;
    std::string packed;
  };
  const Case cases[] = {
      {{" a    1.0", "*b    2.0", " c    3.0", "*d    4.0"},
       " a    1.0 c    3.0"},
      {{" a    1.0", " b    2.0"}, " a    1.0 b    2.0"},
      {{"*a    1.0", "*b    2.0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    std::vector<std::string> rows;
    for (const std::string& r : c.rows)
      rows.push_back(r + " ");  // 10-byte records
    std::string file = small_table(rows);
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    ASSERT_TRUE(t->pack().ok());
    EXPECT_EQ(t->record_count(), c.packed.size() / 9);
    t->close();
    std::string bytes = read_file(file);
    std::string expected_records;
    for (size_t i = 0; i < c.packed.size(); i += 9)
      expected_records += c.packed.substr(i, 9) + " ";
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
  EXPECT_EQ(read_file(path("cs1.dbf")),
            original);  // opened and closed: untouched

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
      {"a pack", [](TableFile& t) { EXPECT_TRUE(t.pack().is_io_error()); },
       false},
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
      EXPECT_TRUE(
          holds_only_error(log, ErrorKind::kIO, 104, write_error(file)));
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

// Changed records, and blank records appended and filled, are read as
// changed at once and reach the file together, one write for records near
// each other, in whatever order they were changed. Records the file holds
// keep its deletion bytes: marks go their own way.
TEST_F(TableFileTest, ChangedRecordsReachTheFileTogether) {
  const std::string file =
      small_table({" abcde 1.5", "*xy   -2.0", " pq    3.0", " rs    4.0"});
  testing_support::FailingFileSystem files;
  std::vector<std::pair<int64_t, std::string>> records_written;
  files.watch_writes(
      [&](const std::string& name, int64_t offset, std::string_view bytes) {
        if (name == file && offset >= 97)
          records_written.emplace_back(offset, bytes);
      });
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open(file, &t).ok());
  for (uint32_t k = 1; k <= 4; ++k) {
    t->record_for_update(k)[1] = static_cast<char>('A' + k);
    t->count_record_write();
    EXPECT_EQ(t->field_text(k, 0)[0], 'A' + k);
  }
  t->set_deletion(3, '*');
  ASSERT_TRUE(t->append_blank());
  t->record_for_update(5)[2] = 'N';
  t->count_record_write();
  t->record_for_update(2)[2] = 'Z';  // within the run
  t->count_record_write();
  EXPECT_TRUE(records_written.empty());
  t->flush_header();
  ASSERT_EQ(records_written.size(), 2u);  // the run, then the mark
  EXPECT_EQ(records_written[0].first, 97);
  EXPECT_EQ(records_written[0].second,
            " Bbcde 1.5*CZ   -2.0 Dq    3.0 Es    4.0  N       ");
  EXPECT_EQ(records_written[1].second.substr(0, 1), "*");

  records_written.clear();
  t->record_for_update(3)[1] = '3';
  t->count_record_write();
  t->record_for_update(1)[1] = '1';  // before 3, with 2 unchanged between
  t->count_record_write();
  EXPECT_TRUE(records_written.empty());
  t->close();
  ASSERT_EQ(records_written.size(), 1u);
  EXPECT_EQ(records_written[0], (std::pair<int64_t, std::string>{
                                    97, " 1bcde 1.5*CZ   -2.0*3q    3.0"}));
  EXPECT_EQ(read_file(file).substr(97),
            " 1bcde 1.5*CZ   -2.0*3q    3.0 Es    4.0  N       ");
}

// A pointer to record 1 taken before any call that changes another record
// or writes to the file: what was changed through it reaches record 1, and
// taken again after the call, it reads record 1 and changes record 1 alone,
// however far the window of changed records moved.
TEST_F(TableFileTest, PointerToARecordIsTakenAgainAfterTheTableWrites) {
  struct Case {
    const char* call;
    std::function<void(TableFile&)> apply;
    const char* last;  // bytes 1 to 6 of record 20,000 after it
  };
  const std::string bytes(1000, '#');
  const Case cases[] = {
      {"a record far away changed",
       [](TableFile& t) {
         t.record_for_update(20000)[6] = 'Z';
         t.count_record_write();
       },
       "20000Z"},
      {"a whole record written",
       [&](TableFile& t) { t.write_record(20000, bytes.data()); }, "######"},
      {"a record appended", [](TableFile& t) { t.append_blank(); }, "20000 "},
      {"records appended at once",
       [&](TableFile& t) { t.append_records(bytes.data(), 1); }, "20000 "},
      {"the header rewritten", [](TableFile& t) { t.flush_header(); },
       "20000 "},
  };
  const std::string file = wide_table(path("wide.dbf"));
  const std::string original = read_file(file);
  const size_t header = 32 + 32 + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    write_file(file, original);
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    t->record_for_update(1)[2] = 'A';
    t->count_record_write();
    c.apply(*t);
    EXPECT_EQ(std::string(t->record(1) + 1, 3), "1A ");
    t->record_for_update(1)[3] = 'B';
    t->count_record_write();
    t->close();
    const std::string after = read_file(file);
    EXPECT_EQ(after.substr(header + 1, 4), "1AB ");
    EXPECT_EQ(after.substr(header + 19999 * 1000 + 1, 6), c.last);
  }
}

// Reading records, fields and marks, and setting marks, write nothing: a
// pointer to a record being changed, a new one among them, keeps reading
// and changing it across them.
TEST_F(TableFileTest, PointerToARecordOutlivesReadsAndMarks) {
  const std::string file = small_table({" abcde 1.5", " xy   -2.0"});
  std::unique_ptr<TableFile> t;
  ASSERT_TRUE(TableFile::open(file, &t).ok());
  ASSERT_TRUE(t->append_blank());
  char* p = t->record_for_update(3);
  const char* q = t->record(3);
  t->count_record_write();
  EXPECT_FALSE(t->deleted(1));  // the file's marks read for the first time
  t->set_deletion(2, '*');
  EXPECT_EQ(t->field_text(1, 0), "abcde");
  t->recall_all_marks();
  std::memcpy(p + 1, "new  ", 5);
  EXPECT_EQ(std::string(q + 1, 5), "new  ");
  t->close();
  EXPECT_EQ(read_file(file).substr(97), " abcde 1.5 xy   -2.0 new      ");
}

// A whole record written or appended with a mark, to a table that keeps its
// marks in memory: the table reads it marked, its file never holds the
// mark.
TEST_F(TableFileTest, MarkOfAWholeRecordStaysInMemoryWhereMarksDo) {
  struct Case {
    const char* how;
    std::function<void(TableFile&)> apply;
    uint32_t k;
  };
  const Case cases[] = {
      {"written", [](TableFile& t) { t.write_record(2, "*zzzzz 9.9"); }, 2},
      {"appended at once",
       [](TableFile& t) {
         EXPECT_TRUE(t.append_records(" qqqqq 1.0*zzzzz 9.9", 2));
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string file = small_table({" abcde 1.5", " xy   -2.0"});
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    t->keep_marks_in_memory();
    c.apply(*t);
    EXPECT_TRUE(t->deleted(c.k));
    EXPECT_FALSE(t->deleted(c.k - 1));
    t->flush_header();
    EXPECT_TRUE(t->deleted(c.k));
    t->close();
    EXPECT_EQ(read_file(file).substr(97 + (c.k - 1) * 10, 10), " zzzzz 9.9");
  }
}

}  // namespace
}  // namespace platform
