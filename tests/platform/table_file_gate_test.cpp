// What a table writes into a file that another program changes under it: a
// file cut shorter than the table made it is never grown or written again,
// and clearing old marks writes the deletion bytes and nothing else, so
// that what another program wrote into a record stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/table_file.h"
#include "support/failing_file_system.h"
#include "support/table_file_fixture.h"

namespace platform {
namespace {

using testing_support::read_file;
using testing_support::TableFileTest;
using TableFileDeathTest = TableFileTest;

// The small table: a header of 97 bytes, records of 10.
constexpr size_t kHeader = 97;
constexpr size_t kLength = 10;

const std::vector<std::string> kFiveRows = {
    " pear  3.0", "*apple 1.0", " fig   2.0", "*lime  5.0", " kiwi  1.0"};

// A table of five records that another program cuts to two while the run
// holds it: whatever the run then adds, the process ends as for a file cut
// short under it (status 2, the end line naming the file), and the file
// keeps the bytes it was cut to, neither grown back nor written.
TEST_F(TableFileDeathTest, AFileCutUnderTheTableIsNeitherGrownNorWritten) {
  struct Case {
    const char* what;
    std::function<void(TableFile&)> add;
  };
  const Case cases[] = {
      {"a blank record appended and stored",
       [](TableFile& t) {
         t.append_blank();
         std::memcpy(t.record_for_update(t.record_count()) + 1, "melon", 5);
         t.count_record_write();
         t.close();
       }},
      {"records appended at once",
       [](TableFile& t) {
         t.append_records(" melon 4.0 plum  6.0", 2);
         t.close();
       }},
      {"the marks cleared",
       [](TableFile& t) {
         t.recall_all_marks();
         t.close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = small_table(kFiveRows);
    const std::string cut = read_file(file).substr(0, kHeader + 2 * kLength);
    EXPECT_EXIT(
        {
          std::unique_ptr<TableFile> t;
          if (!TableFile::open(file, &t).ok()) std::abort();
          t->deleted(1);  // the marks are read before the cut
          if (::truncate(file.c_str(), static_cast<off_t>(cut.size())) != 0)
            std::abort();
          c.add(*t);
          std::exit(0);
        },
        ::testing::ExitedWithCode(2),
        "cartavel: the file .*t.dbf was cut short while the run read it");
    EXPECT_EQ(read_file(file), cut);
  }
}

// Old marks cleared: the file gets one byte per mark that changes, and no
// other byte of a record, so that a byte another program writes into a
// record between the marks being read and written stays as it wrote it.
TEST_F(TableFileTest, ClearingMarksWritesOnlyTheDeletionBytesThatChange) {
  const std::string file = small_table(kFiveRows);
  std::vector<std::pair<int64_t, size_t>> writes;  // offset and length
  {
    testing_support::FailingFileSystem files;
    files.watch_writes(
        [&](const std::string& name, int64_t offset, std::string_view bytes) {
          if (name != file) return;
          if (writes.empty()) {
            // Another program changes record 3, between the marks of records 2
            // and 4, as the run starts to write.
            const int other = ::open(file.c_str(), O_WRONLY);
            if (other < 0 ||
                ::pwrite(other, "G", 1, kHeader + 2 * kLength + 1) != 1)
              std::abort();
            ::close(other);
          }
          writes.emplace_back(offset, bytes.size());
        });
    std::unique_ptr<TableFile> t;
    ASSERT_TRUE(TableFile::open(file, &t).ok());
    t->recall_all_marks();
    t->close();
  }
  const std::string bytes = read_file(file);
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(bytes.substr(kHeader + k * kLength + 1, kLength - 1),
              (k == 2 ? std::string("Gig   2.0") : kFiveRows[k].substr(1)));
    EXPECT_EQ(bytes[kHeader + k * kLength], ' ');
  }
  // Past the header, the writes are the two marks, a byte each.
  std::vector<std::pair<int64_t, size_t>> records;
  for (const auto& w : writes) {
    if (w.first >= static_cast<int64_t>(kHeader)) records.push_back(w);
  }
  const std::vector<std::pair<int64_t, size_t>> marks = {
      {kHeader + 1 * kLength, 1}, {kHeader + 3 * kLength, 1}};
  EXPECT_EQ(records, marks);
}

}  // namespace
}  // namespace platform
