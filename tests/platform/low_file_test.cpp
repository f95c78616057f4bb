/*
 * Checks the handle-based file calls, fopen_read, fcreate, fread, fwrite and fclose, along with
 * the whole-file calls and file_exists, each test in a scratch directory of its own. An ErrorLog
 * collects the reports that failures raise, and FailingFileSystem injects create and write faults
 * for chosen names. Failed opens give handle -1, and later calls on -1 stay silent, while a failed
 * create raises I/O error 101 and a failed write 104. The creators table runs the same checks over
 * every way a file is made.
 */
#include "platform/low_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/screen.h"
#include "platform/table_file.h"
#include "platform/text_channel.h"
#include "support/error_checks.h"
#include "support/failing_file_system.h"
#include "support/scratch_dir.h"

namespace platform {
namespace {

using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::write_file;

// Each test runs in a fresh directory of its own.
class LowFileTest : public testing::Test {
 private:
  testing_support::ScratchDir folder_;
};

TEST_F(LowFileTest, ReadsIntoTheFrontOfTheBuffer) {
  write_file("in.txt", "abcdefghijklm");  // 13 bytes
  int handle = fopen_read("in.txt");
  ASSERT_GE(handle, 0);
  std::string buffer(10, ' ');
  // Bytes fill the buffer from its front, and the return value is the count read.
  EXPECT_EQ(fread(handle, buffer, 10), 10);
  EXPECT_EQ(buffer, "abcdefghij");
  buffer = std::string(10, ' ');
  // At the end of the file only 3 bytes remain, so they overwrite the front of the buffer and the
  // other 7 keep their blanks.
  EXPECT_EQ(fread(handle, buffer, 10), 3);  // the end: fewer, rest kept
  EXPECT_EQ(buffer, "klm       ");
  EXPECT_EQ(fread(handle, buffer, 10), 0);  // past the end
  EXPECT_EQ(buffer, "klm       ");
  fclose(handle);
}

// The count is capped at the buffer's size, so 100 into "xyz" reads 3 and the string stays 3 long;
// a count of zero or below reads nothing and returns 0.
TEST_F(LowFileTest, ReadNeverGrowsTheBuffer) {
  write_file("in.txt", "abcdef");
  int handle = fopen_read("in.txt");
  std::string buffer = "xyz";
  EXPECT_EQ(fread(handle, buffer, 100), 3);
  EXPECT_EQ(buffer, "abc");
  EXPECT_EQ(fread(handle, buffer, 0), 0);
  EXPECT_EQ(fread(handle, buffer, -5), 0);
  fclose(handle);
}

TEST_F(LowFileTest, MissingFilesGiveHandleMinusOne) {
  EXPECT_EQ(fopen_read("missing.txt"), -1);
  EXPECT_EQ(fopen_read(""), -1);
  EXPECT_EQ(fcreate("no/such/dir.txt"), -1);
  // A name with an embedded NUL byte cannot be passed as a path, so the create gives -1.
  EXPECT_EQ(fcreate(std::string_view("a\0b", 3)), -1);
  std::string buffer(4, '.');
  ErrorLog log;
  // On handle -1, fread returns -1 and leaves the buffer, fwrite returns 0 and fclose does
  // nothing, and none of them adds a report.
  EXPECT_EQ(fread(-1, buffer, 4), -1);
  EXPECT_EQ(buffer, "....");
  EXPECT_EQ(fwrite(-1, "abc", 3), 0);
  fclose(-1);
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(LowFileTest, CreateEmptiesAndWritesTheFirstBytes) {
  write_file("out.txt", "old contents");
  int handle = fcreate("out.txt");
  ASSERT_GE(handle, 0);
  ErrorLog log;
  EXPECT_EQ(fwrite(handle, "hello world", 5), 5);
  EXPECT_EQ(fwrite(handle, "!", 0), 0);
  EXPECT_EQ(fwrite(handle, "!", -1), 0);
  // CR, LF and the 0x1A byte are written with no translation.
  EXPECT_EQ(fwrite(handle, "\r\n\x1A", 3), 3);  // bytes go as they are
  fclose(handle);
  EXPECT_EQ(read_file("out.txt"), "hello\r\n\x1A");
  EXPECT_TRUE(log.reports.empty());
}

// After four bytes let through, the second write stores one byte of "defg", returns that 1, and
// raises error 104 with the file's write-error text.
TEST_F(LowFileTest, ShortWriteReachesTheErrorBox) {
  testing_support::FailingFileSystem failing;
  failing.fail_writes_after(4);
  int handle = fcreate("out.txt");
  ASSERT_GE(handle, 0);
  ErrorLog log;
  EXPECT_EQ(fwrite(handle, "abc", 3), 3);
  EXPECT_TRUE(log.reports.empty());
  EXPECT_EQ(fwrite(handle, "defg", 4), 1);
  ASSERT_TRUE(holds_only_error(log, ErrorKind::kIO, 104,
                               testing_support::write_error("out.txt")));
  fclose(handle);
  EXPECT_EQ(read_file("out.txt"), "abcd");
}

namespace fs = std::filesystem;

// Every way the run makes a file: a text file through the channel, a table,
// a whole file at once (an index), and a file written in chunks.
struct Creator {
  const char* kind;
  const char* name;
  std::function<void()> make;
};

std::vector<Creator> creators() {
  return {
      {"text", "report.txt",
       [] {
         NullScreen screen;
         TextChannel channel(&screen);
         channel.set_alternate_file("report.txt");
         channel.set_alternate(true);
         channel.line("new");
         channel.set_alternate_file("");
       }},
      {"table", "cities.dbf",
       [] {
         std::unique_ptr<TableFile> t;
         (void)TableFile::create("cities.dbf", {{"city", 'C', 5, 0}}, &t);
         if (t) t->close();
       }},
      {"whole file", "key.idx", [] { write_whole_file("key.idx", "new"); }},
      {"chunks", "map.txt",
       [] {
         const int handle = fcreate("map.txt");
         fwrite(handle, "new", 3);
         fclose(handle);
       }},
  };
}

// A symlink at each name points to a file elsewhere; symlink_status does not follow links, so it
// shows the name became a regular file while the target kept its content.
TEST_F(LowFileTest, EveryNewFileReplacesALinkAndNeverWritesThroughIt) {
  fs::create_directory("elsewhere");
  for (const Creator& c : creators()) {
    SCOPED_TRACE(c.kind);
    const std::string target = std::string("elsewhere/") + c.name;
    write_file(target, "the user's own file");
    fs::create_symlink(fs::absolute(target), c.name);
    ErrorLog log;
    c.make();
    EXPECT_TRUE(log.reports.empty());
    EXPECT_EQ(read_file(target), "the user's own file");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.name)));
    EXPECT_FALSE(read_file(c.name).empty());
  }
}

// A directory at the name makes each creator raise exactly one create error naming the file, and
// the directory stays.
TEST_F(LowFileTest, FolderAtTheNameIsAFileThatCannotBeCreated) {
  for (const Creator& c : creators()) {
    SCOPED_TRACE(c.kind);
    fs::create_directory(c.name);
    ErrorLog log;
    c.make();
    ASSERT_FALSE(log.reports.empty());
    const ErrorReport& first = log.reports.front();
    EXPECT_EQ(first.kind, ErrorKind::kIO);
    EXPECT_EQ(first.code, kCreateErrorCode);
    EXPECT_EQ(first.description, std::string("file '") + c.name + "'");
    EXPECT_EQ(log.reports.size(), 1u);
    EXPECT_TRUE(fs::is_directory(c.name));
  }
}

// After a create fails with 101, every lookup of that name in this folder treats it as missing,
// even though the old file stays on disk unread.
TEST_F(LowFileTest, NameThatCouldNotBeCreatedIsFoundNowhereUntilItIs) {
  // A file left by an earlier run that this run cannot replace.
  write_file("inp2.txt", "stale lines");
  testing_support::FailingFileSystem failing;
  failing.fail(testing_support::FailingFileSystem::Fault::kCreate, "inp2.txt");
  ErrorLog log;
  EXPECT_EQ(fcreate("inp2.txt"), -1);
  ASSERT_TRUE(holds_only_error(log, ErrorKind::kIO, 101, "file 'inp2.txt'"));
  EXPECT_FALSE(file_exists("inp2.txt"));
  EXPECT_EQ(fopen_read("inp2.txt"), -1);
  bool read_only = false;
  EXPECT_EQ(fopen_update("inp2.txt", &read_only), -1);
  EXPECT_FALSE(read_whole_file("inp2.txt").has_value());
  std::unique_ptr<TableFile> t;
  EXPECT_TRUE(TableFile::open("inp2.txt", &t).is_not_found());
  EXPECT_EQ(read_file("inp2.txt"), "stale lines");  // on the disk as it was
  // Other names, and other folders, are untouched by it.
  write_file("other.txt", "x");
  EXPECT_TRUE(file_exists("other.txt"));
  {
    testing_support::ScratchDir another;
    write_file("inp2.txt", "another folder's file");
    EXPECT_TRUE(file_exists("inp2.txt"));
  }
}

// The name counts as missing after the failed create, and a later successful whole-file write
// makes it found again.
TEST_F(LowFileTest, NameCreatedAfterAFailureIsFoundAgain) {
  fs::create_directory("temp.txt");
  ErrorLog log;
  EXPECT_EQ(fcreate("temp.txt"), -1);
  EXPECT_EQ(fopen_read("temp.txt"),
            -1);  // a folder opens for reading, but not here
  fs::remove("temp.txt");
  EXPECT_TRUE(write_whole_file("temp.txt", "made"));
  EXPECT_EQ(read_whole_file("temp.txt"), std::optional<std::string>("made"));
  EXPECT_TRUE(file_exists("temp.txt"));
}

// Each creator, with writes to its name failing, raises exactly one 104 error with that name's
// write-error text.
TEST_F(LowFileTest, WriteThatFailsRaisesTheWriteErrorForEveryWayOfWriting) {
  for (const Creator& c : creators()) {
    SCOPED_TRACE(c.kind);
    testing_support::FailingFileSystem failing;
    failing.fail(testing_support::FailingFileSystem::Fault::kWrite, c.name);
    ErrorLog log;
    c.make();
    EXPECT_TRUE(holds_only_error(log, ErrorKind::kIO, 104,
                                 testing_support::write_error(c.name)));
  }
}

TEST(FileTest, ExistsAndErase) {
  testing_support::ScratchDir dir;
  EXPECT_FALSE(file_exists("f.txt"));
  write_file("f.txt", "x");
  EXPECT_TRUE(file_exists("f.txt"));
  erase_file("f.txt");
  EXPECT_FALSE(file_exists("f.txt"));
  erase_file("f.txt");  // no message for a missing file
  // An empty name is never found.
  EXPECT_FALSE(file_exists(""));
}

}  // namespace
}  // namespace platform
