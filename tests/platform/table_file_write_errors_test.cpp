// A table file when its writes fail: a full disk, the size limit of the
// process, a write that stops short. Nothing of what the table held before
// is lost, and its header never counts bytes that did not reach the file.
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
#include "platform/table_file.h"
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
using testing_support::write_error;

using testing_support::build_growing_table;
using testing_support::TableFileTest;
using testing_support::u32;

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
  ASSERT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, write_error(file)));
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
    EXPECT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, write_error(file)));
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
      EXPECT_TRUE(holds_only_error(log, ErrorKind::kIO, 104,
                                   write_error(path("grow.dbf"))));
    }
  }
  signal(SIGXFSZ, old_handler);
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

// A write-back cut short by a full disk, passed over as after Ignore: the
// new records that did not reach the file whole leave the table, so that
// its header counts only records the run wrote, never the zeros claimed for
// the others; the header is written again when the table closes, and a
// close that cannot write says so in the box.
TEST_F(TableFileTest, WriteBackCutShortLeavesNoRecordTheRunDidNotWrite) {
  struct Case {
    const char* what;
    uint32_t flushed;   // records appended and flushed first
    uint32_t appended;  // then appended, and filled
    long room;          // bytes the disk takes then
    std::function<void(TableFile&)> write;
    bool room_back;    // before closing
    uint32_t counted;  // by the header at the end
  };
  const auto write_record = [](TableFile& t) {
    t.write_record(1, " zzzzz 9.9");
  };
  const auto flush = [](TableFile& t) { t.flush_header(); };
  // 10-byte records after a header of 97 bytes: 505 bytes take 50 records
  // and half of the 51st.
  const Case cases[] = {
      {"a record written, room back", 0, 100, 505, write_record, true, 50},
      {"a record written, disk full", 0, 100, 505, write_record, false, 0},
      {"the header rewritten, room back", 100, 10, 0, flush, true, 100},
      {"the header rewritten, disk full", 100, 10, 0, flush, false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("cut.dbf");
    testing_support::FailingFileSystem files;
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(
        TableFile::create(file, {{"name", 'C', 5, 0}, {"n", 'N', 4, 1}}, &t)
            .ok());
    auto append = [&t](uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(t->append_blank());
        char name[8];
        std::snprintf(name, sizeof name, "r%04u", t->record_count());
        std::memcpy(t->record_for_update(t->record_count()) + 1, name, 5);
        t->count_record_write();
      }
    };
    append(c.flushed);
    if (c.flushed != 0) t->flush_header();
    append(c.appended);
    files.fail_writes_after(c.room);
    {
      ErrorLog log;
      c.write(*t);
      EXPECT_EQ(log.reports.size(), 2u);
      for (const ErrorReport& r : log.reports) EXPECT_EQ(r.code, 104);
    }
    if (c.room_back) files.fail_writes_after(1L << 40);
    {
      ErrorLog log;
      t->close();
      if (c.room_back) {
        EXPECT_TRUE(log.reports.empty());
      } else {
        EXPECT_TRUE(
            holds_only_error(log, ErrorKind::kIO, 104, write_error(file)));
      }
    }
    const std::string bytes = read_file(file);
    const uint32_t counted = u32(bytes, 4);
    EXPECT_EQ(counted, c.counted);
    ASSERT_LE(97 + counted * 10, bytes.size());
    if (c.room_back) {
      EXPECT_EQ(bytes.size(), 97 + counted * 10);
    }
    for (uint32_t k = 1; k <= counted; ++k) {
      char name[8];
      std::snprintf(name, sizeof name, "r%04u", k);
      ASSERT_EQ(bytes.substr(97 + (k - 1) * 10, 6), " " + std::string(name))
          << "record " << k;
    }
  }
}

}  // namespace
}  // namespace platform
