#include "platform/open_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(OpenFilesTest, LimitNeededCountsOnlyTheFreeNumbersBelowIt) {
  struct Case {
    std::vector<int> open;
    int more;
    int needed;
  };
  const Case cases[] = {
      {{}, 8, 8},
      {{0, 1, 2}, 8, 11},       // standard input, output, error
      {{0, 1, 2, 3}, 8, 12},    // one more inherited below
      {{0, 1, 2, 7}, 8, 12},    // one inherited among the free
      {{0, 1, 2, 11}, 8, 11},   // just above: costs nothing
      {{0, 1, 2, 251}, 8, 11},  // far above
      {{1, 3}, 1, 1},           // the lowest free number first
      {{0, 1, 2, 3, 4, 5, 6, 7}, 1, 9},
      {{0, 2, 4, 6}, 3, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.open) + " more " +
                 std::to_string(c.more));
    const auto is_open = [&](int fd) {
      return std::find(c.open.begin(), c.open.end(), fd) != c.open.end();
    };
    EXPECT_EQ(files_limit_needed(c.more, is_open), c.needed);
  }
}

// make_room_for_files in a child process under the given limits: 0 when it
// finds enough room and the soft limit is then at least what it needs, 1
// when it refuses and names the hard limit as what is allowed, 2 else.
int room_in_child(rlim_t soft, rlim_t hard, int* needed_out) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const rlimit limits{soft, hard};
    if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) ::_exit(3);
    const FileRoom room = make_room_for_files();
    rlimit after{};
    ::getrlimit(RLIMIT_NOFILE, &after);
    int outcome = 2;
    if (room.enough && after.rlim_cur >= static_cast<rlim_t>(room.needed)) {
      outcome = 0;
    } else if (!room.enough && room.allowed == static_cast<int>(hard)) {
      outcome = 1;
    }
    const int sent[2] = {outcome, room.needed};
    const bool written = ::write(report[1], sent, sizeof sent) == sizeof sent;
    ::_exit(written ? 0 : 4);
  }
  ::close(report[1]);
  int got[2] = {-1, -1};
  const bool read_all = ::read(report[0], got, sizeof got) == sizeof got;
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *needed_out = got[1];
  return got[0];
}

TEST(OpenFilesTest, SoftLimitIsRaisedUpToAHardLimitThatIsEnough) {
  rlimit current{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &current), 0);
  int needed = 0;
  // The number this process needs, found under its own limits.
  ASSERT_EQ(room_in_child(current.rlim_cur, current.rlim_max, &needed), 0);
  const auto need = static_cast<rlim_t>(needed);
  int again = 0;
  EXPECT_EQ(room_in_child(need, need, &again), 0);  // exactly enough
  EXPECT_EQ(room_in_child(3, need, &again), 0);     // the soft one raised
  EXPECT_EQ(room_in_child(need - 1, need - 1, &again), 1);  // one too few
  EXPECT_EQ(room_in_child(3, need - 1, &again), 1);
  EXPECT_EQ(again, needed);
}

}  // namespace
}  // namespace platform
