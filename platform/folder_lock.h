// The hold a run keeps on its folder: one run at a time works on the files
// of a folder. The lock is the system's own lock on the folder itself, so it
// leaves no file behind and ends with the process however that ends.
#pragma once

namespace platform {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();  // lets go of the folder
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the current directory for this process; false when another
  // process holds it. A folder that cannot be opened or locked for another
  // reason (a file system without locks) counts as taken.
  bool take();

 private:
  int fd_ = -1;
};

}  // namespace platform
