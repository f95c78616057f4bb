#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace platform {
namespace {

TEST(FolderLockTest, OneHolderAtATimeAndNothingLeftInTheFolder) {
  testing_support::ScratchDir folder;
  {
    FolderLock first;
    EXPECT_TRUE(first.take());
    EXPECT_TRUE(first.take());  // a holder keeps it
    FolderLock second;
    EXPECT_FALSE(second.take());
    {
      testing_support::ScratchDir another;  // other folders are free
      FolderLock elsewhere;
      EXPECT_TRUE(elsewhere.take());
    }
  }
  FolderLock after;
  EXPECT_TRUE(after.take());  // let go of when its holder ends
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace platform
