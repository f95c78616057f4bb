#include "platform/low_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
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
  EXPECT_EQ(fread(handle, buffer, 10), 10);
  EXPECT_EQ(buffer, "abcdefghij");
  buffer = std::string(10, ' ');
  EXPECT_EQ(fread(handle, buffer, 10), 3);  // the end: fewer, rest kept
  EXPECT_EQ(buffer, "klm       ");
  EXPECT_EQ(fread(handle, buffer, 10), 0);  // past the end
  EXPECT_EQ(buffer, "klm       ");
  fclose(handle);
}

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
  EXPECT_EQ(fcreate(std::string_view("a\0b", 3)), -1);
  std::string buffer(4, '.');
  ErrorLog log;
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
  EXPECT_EQ(fwrite(handle, "\r\n\x1A", 3), 3);  // bytes go as they are
  fclose(handle);
  EXPECT_EQ(read_file("out.txt"), "hello\r\n\x1A");
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(LowFileTest, ShortWriteReachesTheErrorBox) {
  testing_support::FailingFileSystem failing;
  failing.fail_writes_after(4);
  int handle = fcreate("out.txt");
  ASSERT_GE(handle, 0);
  ErrorLog log;
  EXPECT_EQ(fwrite(handle, "abc", 3), 3);
  EXPECT_TRUE(log.reports.empty());
  EXPECT_EQ(fwrite(handle, "defg", 4), 1);
  ASSERT_TRUE(holds_only_error(log, ErrorKind::kIO, 104, "Write error"));
  fclose(handle);
  EXPECT_EQ(read_file("out.txt"), "abcd");
}

}  // namespace
}  // namespace platform
