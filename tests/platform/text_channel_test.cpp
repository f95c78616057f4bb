#include "platform/text_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/screen.h"
#include "support/failing_file_system.h"
#include "support/values_scratch.h"

namespace platform {
namespace {

using values_test::file_bytes;
using values_test::put_file;

class TextChannelTest : public testing::Test {
 protected:
  values_test::ScratchFolder folder_;
  NullScreen screen_;
  TextChannel channel_{&screen_};
};

TEST_F(TextChannelTest, WritesALineFeedBeforeEveryLine) {
  channel_.set_alternate_file("report.txt");
  channel_.set_alternate(true);
  channel_.line("py,dt,top(n),min(tc)");
  EXPECT_EQ(file_bytes("report.txt"), "\npy,dt,top(n),min(tc)");  // at once
  channel_.line("2001,ART  ,1,9");
  channel_.empty_line();
  channel_.line("  trailing blanks stay  \r");
  channel_.set_alternate(false);
  channel_.set_alternate_file("");
  EXPECT_EQ(
      file_bytes("report.txt"),
      "\npy,dt,top(n),min(tc)\n2001,ART  ,1,9\n\n  trailing blanks stay  \r");
  EXPECT_EQ(screen_.lines,
            (std::vector<std::string>{"py,dt,top(n),min(tc)", "2001,ART  ,1,9",
                                      "", "  trailing blanks stay  \r"}));
}

TEST_F(TextChannelTest, SwitchesChooseWhereLinesGo) {
  channel_.set_console(false);
  channel_.set_alternate_file("out");
  EXPECT_FALSE(channel_.alternate());
  channel_.line("before the switch");
  channel_.set_alternate(true);
  channel_.line("file only");
  channel_.set_console(true);
  channel_.line("both");
  channel_.set_alternate(false);
  channel_.line("screen only");
  channel_.set_alternate_file("");
  EXPECT_EQ(file_bytes("out.txt"), "\nfile only\nboth");
  EXPECT_EQ(screen_.lines, (std::vector<std::string>{"both", "screen only"}));
}

TEST_F(TextChannelTest, AlternateSwitchHasNoEffectWithoutAFile) {
  channel_.set_alternate(true);
  EXPECT_FALSE(channel_.alternate());
  channel_.set_alternate_file("late");
  channel_.line("not yet");
  channel_.set_alternate(true);
  channel_.line("now");
  // Opening another file keeps the switch; closing turns it off.
  channel_.set_alternate_file("next.txt");
  EXPECT_TRUE(channel_.alternate());
  channel_.line("next");
  channel_.set_alternate_file("");
  EXPECT_FALSE(channel_.alternate());
  channel_.set_alternate(true);
  EXPECT_FALSE(channel_.alternate());
  EXPECT_EQ(file_bytes("late.txt"), "\nnow");
  EXPECT_EQ(file_bytes("next.txt"), "\nnext");
}

TEST_F(TextChannelTest, OpeningEmptiesTheFileAndAddsTheExtension) {
  put_file("temp.txt", "an older map\nwith lines");
  put_file("data.csv", "old");
  channel_.set_alternate_file("temp");
  channel_.set_alternate_file("data.csv");
  channel_.set_alternate(true);
  channel_.line("x");
  channel_.set_alternate_file("");
  EXPECT_EQ(file_bytes("temp.txt"), "");
  EXPECT_EQ(file_bytes("data.csv"), "\nx");
}

TEST_F(TextChannelTest, FileThatCannotBeCreatedRaisesAndLeavesNoneOpen) {
  channel_.set_alternate_file("first");
  channel_.set_alternate(true);
  ErrorLog log;
  channel_.set_alternate_file("no_such_dir/map");
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].kind, ErrorKind::kIO);
  EXPECT_EQ(log.reports[0].code, 101);
  EXPECT_EQ(log.reports[0].description, "file 'no_such_dir/map.txt'");
  channel_.line("screen only");
  EXPECT_EQ(file_bytes("first.txt"), "");
  EXPECT_EQ(screen_.lines, std::vector<std::string>{"screen only"});
}

TEST_F(TextChannelTest, FullDiskReachesTheErrorBox) {
  testing_support::FailingFileSystem failing;
  channel_.set_alternate_file("full");
  channel_.set_alternate(true);
  failing.fail_writes_after(6);
  ErrorLog log;
  channel_.line("abc");
  EXPECT_TRUE(log.reports.empty());
  channel_.line("defg");
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].kind, ErrorKind::kIO);
  EXPECT_EQ(log.reports[0].code, 104);
  EXPECT_EQ(log.reports[0].description, "Write error");
  channel_.set_alternate_file("");
  EXPECT_EQ(file_bytes("full.txt"), "\nabc\nd");
}

}  // namespace
}  // namespace platform
