#include "platform/folder_lock.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace platform {
namespace {

using Result = FolderLock::Result;

TEST(FolderLockTest, OneHolderAtATimeAndNothingLeftInTheFolder) {
  testing_support::ScratchDir folder;
  {
    FolderLock first;
    EXPECT_EQ(first.take(), Result::kTaken);
    EXPECT_EQ(first.take(), Result::kTaken);  // a holder keeps it
    FolderLock second;
    EXPECT_EQ(second.take(), Result::kInUse);
    {
      testing_support::ScratchDir another;  // other folders are free
      FolderLock elsewhere;
      EXPECT_EQ(elsewhere.take(), Result::kTaken);
    }
  }
  FolderLock after;
  EXPECT_EQ(after.take(), Result::kTaken);  // let go of when its holder ends
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The checks of a folder its user may write but not read, made in a child
// process that is that user (root reads every folder, so as root the child
// becomes an unprivileged user first). Returns the child's count of failed
// checks.
int failures_in_unreadable_folder() {
  constexpr uid_t kNobody = 65534;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::chown(".", kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 ||
         ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(100);
    }
    if (::chmod(".", 0333) != 0) ::_exit(101);
    int failed = 0;
    failed += ::access(".", R_OK) == 0;  // the folder itself cannot be read
    {
      FolderLock first;
      failed += first.take() != Result::kTaken;
      FolderLock second;
      failed += second.take() != Result::kInUse;
    }
    FolderLock after;
    failed += after.take() != Result::kTaken;
    ::chmod(".", 0700);
    ::_exit(failed);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FolderLockTest, HeldInAFolderItsUserMayWriteButNotRead) {
  testing_support::ScratchDir folder;
  EXPECT_EQ(failures_in_unreadable_folder(), 0);
  ::chmod(folder.path().c_str(), 0700);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace platform
