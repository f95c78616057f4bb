// The hold a run keeps on its folder: one run at a time works on the files
// of a folder.
//
// The hold is made of two system locks, neither of which leaves a file or
// outlives the process, however that ends: the lock on the folder itself
// (flock), where the folder can be opened, and a Unix socket bound in the
// abstract namespace to a name made from the folder's device and inode, which
// needs no permission on the folder beyond reaching it. The lock on the folder
// holds in every folder its user can read, for every process of the system.
// A folder its user may write but not read (mode 0333) cannot be opened for
// that lock and is held by the socket alone; an abstract socket name is seen
// only within one network namespace, so such a folder is held against runs
// in the same network namespace only.
#pragma once

namespace platform {

class FolderLock {
 public:
  enum class Result {
    kTaken,        // this process holds the folder
    kInUse,        // another process holds it
    kUnavailable,  // neither lock can be had here: the folder is not held
  };

  FolderLock() = default;
  ~FolderLock();  // lets go of the folder
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the current directory for this process. kInUse when another
  // process holds either lock; kUnavailable when neither can be taken (no
  // socket can be made and the folder cannot be opened or locked). Taking
  // again after kTaken keeps the hold and gives kTaken.
  Result take();

 private:
  void release();

  int folder_fd_ = -1;
  int socket_fd_ = -1;
};

}  // namespace platform
