/*
 * Tests for TextChannel, which shows each line on a screen and, while the alternate switch is on
 * and a file is open, also writes it to that file. Each line goes to the file as a line feed
 * followed by the text, so the file starts with an empty line and never ends with a line feed.
 * Setting an empty file name closes the file and turns the switch off. Failures to create or write
 * the file are reported through the error log, with codes 101 and 104.
 */
#include "platform/text_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/screen.h"
#include "support/error_checks.h"
#include "support/failing_file_system.h"
#include "support/scratch_dir.h"

namespace platform {
namespace {

using testing_support::holds_only_error;
using testing_support::read_file;
using testing_support::write_file;

// Members are built in declaration order, so screen_ exists before channel_ takes its address;
// NullScreen records in lines what reached the screen.
class TextChannelTest : public testing::Test {
 protected:
  testing_support::ScratchDir folder_;
  NullScreen screen_;
  TextChannel channel_{&screen_};
};

TEST_F(TextChannelTest, WritesALineFeedBeforeEveryLine) {
  channel_.set_alternate_file("report.txt");
  channel_.set_alternate(true);
  channel_.line("py,dt,top(n),min(tc)");
  // The file is read while still open, so each line must reach it at once, not when it closes.
  EXPECT_EQ(read_file("report.txt"), "\npy,dt,top(n),min(tc)");  // at once
  channel_.line("2001,ART  ,1,9");
  channel_.empty_line();
  channel_.line("  trailing blanks stay  \r");
  channel_.set_alternate(false);
  channel_.set_alternate_file("");
  EXPECT_EQ(
      read_file("report.txt"),
      "\npy,dt,top(n),min(tc)\n2001,ART  ,1,9\n\n  trailing blanks stay  \r");
  // The screen gets the same lines without the leading line feed.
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
  // The first line is missing because the switch was still off; the last is missing because the
  // switch was turned off again.
  EXPECT_EQ(read_file("out.txt"), "\nfile only\nboth");
  EXPECT_EQ(screen_.lines, (std::vector<std::string>{"both", "screen only"}));
}

TEST_F(TextChannelTest, AlternateSwitchHasNoEffectWithoutAFile) {
  channel_.set_alternate(true);
  EXPECT_FALSE(channel_.alternate());
  channel_.set_alternate_file("late");
  channel_.line("not yet");
  // The switch set while no file was open was dropped, so it has to be set again here.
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
  EXPECT_EQ(read_file("late.txt"), "\nnow");
  EXPECT_EQ(read_file("next.txt"), "\nnext");
}

TEST_F(TextChannelTest, OpeningEmptiesTheFileAndAddsTheExtension) {
  write_file("temp.txt", "an older map\nwith lines");
  write_file("data.csv", "old");
  // The name without an extension gets ".txt", and opening it empties it; opening data.csv then
  // closes it, and that name keeps its own extension.
  channel_.set_alternate_file("temp");
  channel_.set_alternate_file("data.csv");
  channel_.set_alternate(true);
  channel_.line("x");
  channel_.set_alternate_file("");
  EXPECT_EQ(read_file("temp.txt"), "");
  EXPECT_EQ(read_file("data.csv"), "\nx");
}

TEST_F(TextChannelTest, FileThatCannotBeCreatedRaisesAndLeavesNoneOpen) {
  channel_.set_alternate_file("first");
  channel_.set_alternate(true);
  ErrorLog log;
  // The failed open also closes first.txt, so the switch has no file left and later lines go only
  // to the screen.
  channel_.set_alternate_file("no_such_dir/map");
  ASSERT_TRUE(
      holds_only_error(log, ErrorKind::kIO, 101, "file 'no_such_dir/map.txt'"));
  channel_.line("screen only");
  EXPECT_EQ(read_file("first.txt"), "");
  EXPECT_EQ(screen_.lines, std::vector<std::string>{"screen only"});
}

TEST_F(TextChannelTest, FullDiskReachesTheErrorBox) {
  testing_support::FailingFileSystem failing;
  channel_.set_alternate_file("full");
  channel_.set_alternate(true);
  failing.fail_writes_after(6);
  ErrorLog log;
  // Here "\nabc" uses 4 of the 6 bytes; "\ndefg" gets only 2 more, so "\nd" stays in the file and
  // the write error is reported.
  channel_.line("abc");
  EXPECT_TRUE(log.reports.empty());
  channel_.line("defg");
  ASSERT_TRUE(holds_only_error(log, ErrorKind::kIO, 104,
                               testing_support::write_error("full.txt")));
  channel_.set_alternate_file("");
  EXPECT_EQ(read_file("full.txt"), "\nabc\nd");
}

}  // namespace
}  // namespace platform
