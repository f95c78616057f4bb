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
using testing_support::write_file;

using testing_support::TableFileTest;
using testing_support::today;
using testing_support::u32;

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

TEST_F(TableFileTest, AppendedRecordsReachTheFileWholeOrNotAtAll) {
  const std::string file = small_table({" abcde 1.5"});
  const std::string before = read_file(file);
  const std::string records = "*fghij 2.5 klmno-3.0";
  std::unique_ptr<TableFile> t;
  {
    SCOPED_TRACE("a disk that takes no more bytes");
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    testing_support::FailingFileSystem files;
    files.fail_writes_after(0);
    ErrorLog log;
    EXPECT_FALSE(t->append_records(records.data(), 2));
    EXPECT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, "Write error"));
    EXPECT_EQ(t->record_count(), 1u);
    t->close();
    EXPECT_EQ(read_file(file), before);
  }
  {
    SCOPED_TRACE("room for them");
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    ErrorLog log;
    EXPECT_TRUE(t->append_records(records.data(), 2));
    EXPECT_TRUE(log.reports.empty());
    EXPECT_EQ(t->record_count(), 3u);
    EXPECT_TRUE(t->deleted(2));
    EXPECT_FALSE(t->deleted(3));
    EXPECT_EQ(t->field_text(3, 0), "klmno");
    t->close();
    const std::string after = read_file(file);
    EXPECT_EQ(after.substr(after.size() - records.size()), records);
  }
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
  for (const uint64_t room :
       {final_size, final_size + 1000, uint64_t{1} << 30}) {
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

// Every way a table reaches its file, on a disk that takes no more writes:
// the write error (and nothing else) reaches the box, and no store into the
// read-only mapping ends the process. With the memory error for a mapping
// that finds no memory.
TEST_F(TableFileTest, EveryWriteOfATableThatFailsIsAnError) {
  using Fault = testing_support::FailingFileSystem::Fault;
  struct Case {
    const char* path;
    Fault fault;
    std::function<void(TableFile&)> apply;
    int code;
  };
  const Case cases[] = {
      {"the header", Fault::kWrite,
       [](TableFile& t) {
         t.count_record_write();
         t.flush_header();
       },
       104},
      {"a mark", Fault::kWrite,
       [](TableFile& t) {
         t.set_deletion(2, '*');
         t.flush_header();
       },
       104},
      {"a field", Fault::kWrite,
       [](TableFile& t) {
         t.record_for_update(2)[1] = 'Q';
         EXPECT_EQ(t.field_text(2, 0), "Qy   ");
         t.count_record_write();
         // Written back with its neighbours, at the latest with the header.
         t.flush_header();
       },
       104},
      {"a whole record", Fault::kWrite,
       [](TableFile& t) { t.write_record(1, "*zzzzz9999"); }, 104},
      {"a blank record", Fault::kWrite,
       [](TableFile& t) {
         EXPECT_TRUE(t.append_blank());
         t.flush_header();
       },
       104},
      {"records at once", Fault::kWrite,
       [](TableFile& t) { EXPECT_FALSE(t.append_records(" abcde 1.5", 1)); },
       104},
      {"a pack", Fault::kWrite,
       [](TableFile& t) {
         t.set_deletion(1, '*');
         EXPECT_TRUE(t.pack().is_io_error());
       },
       0},  // the status calls for the error
      // The run cannot go on: it ends at the first, whatever the choice.
      {"growing without memory", Fault::kMapMemory,
       [](TableFile& t) {
         try {
           for (int i = 0; i < 1 << 15 && t.append_blank();) ++i;
           ADD_FAILURE() << "the run went on";
         } catch (const RunAborted& aborted) {
           EXPECT_EQ(aborted.status, 2);
         }
       },
       5300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string file = small_table({"*abcde 1.5", " xy   -2.0"});
    const std::string before = read_file(file);
    testing_support::FailingFileSystem files;
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    files.fail(c.fault, file);
    {
      ErrorLog log;
      c.apply(*t);
      if (c.code == 0) {
        EXPECT_TRUE(log.reports.empty());
      } else {
        ASSERT_FALSE(log.reports.empty());
        EXPECT_EQ(log.reports.front().code, c.code);
        for (const ErrorReport& r : log.reports) {
          EXPECT_TRUE(r.code == 104 || r.code == c.code) << r.code;
        }
      }
    }
    ErrorLog closing;  // the disk still fails as the table closes
    t->close();
    // Nothing was written; an append may have left the room it claimed.
    if (c.fault == Fault::kWrite) {
      EXPECT_EQ(read_file(file).substr(0, before.size()), before);
    }
  }
}

}  // namespace
}  // namespace platform
