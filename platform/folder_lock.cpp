/*
 * Holds the current folder for this process with two locks. One is a Unix socket bound to an
 * abstract name made from the folder's device and inode; the other is a non-blocking flock on the
 * folder. take tries the socket first; either lock being busy means another process holds the
 * folder, and either one held is enough. The open descriptors are the hold, and release closes
 * them.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace platform {
namespace {

// kHeld means the lock was acquired, kBusy means another process holds it, and kNone means it
// could not be attempted here.
enum class Outcome { kHeld, kBusy, kNone };

// The lock on the folder itself; needs the right to read the folder.
Outcome lock_folder(int* fd_out) {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Outcome::kNone;
  int rc;
  // The lock is retried on EINTR so that a signal is not read as failure.
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    *fd_out = fd;
    return Outcome::kHeld;
  }
  // errno is read before close, which may change it.
  const bool busy = errno == EWOULDBLOCK;
  ::close(fd);
  return busy ? Outcome::kBusy : Outcome::kNone;
}

// A socket bound to the folder's name in the abstract namespace (a leading
// NUL byte): the name goes with the socket, so nothing is left behind.
Outcome bind_folder_name(int* fd_out) {
  struct stat folder;
  if (::stat(".", &folder) != 0) return Outcome::kNone;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Writing starts at sun_path + 1, so byte 0 stays the NUL that the zeroed address gave it, which
  // selects the abstract namespace.
  const int length = std::snprintf(
      address.sun_path + 1, sizeof address.sun_path - 1, "cartavel-%llx-%llx",
      static_cast<unsigned long long>(folder.st_dev),
      static_cast<unsigned long long>(folder.st_ino));
  if (length <= 0) return Outcome::kNone;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Outcome::kNone;
  // The length counts the leading NUL and the name's bytes but no terminator, since an abstract
  // name is delimited by the length alone.
  const auto size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
    *fd_out = fd;
    return Outcome::kHeld;
  }
  const bool busy = errno == EADDRINUSE;
  ::close(fd);
  return busy ? Outcome::kBusy : Outcome::kNone;
}

}  // namespace

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
  if (socket_fd_ >= 0) ::close(socket_fd_);
  folder_fd_ = -1;
  socket_fd_ = -1;
}

FolderLock::Result FolderLock::take() {
  // A repeated take keeps the existing hold.
  if (folder_fd_ >= 0 || socket_fd_ >= 0) return Result::kTaken;
  const Outcome by_name = bind_folder_name(&socket_fd_);
  // The socket is busy, so socket_fd_ is still -1 because it is written only on kHeld, and the
  // flock is never tried.
  if (by_name == Outcome::kBusy) return Result::kInUse;
  const Outcome by_folder = lock_folder(&folder_fd_);
  if (by_folder == Outcome::kBusy) {
    // The socket just bound is closed, so a take that fails holds nothing.
    release();
    return Result::kInUse;
  }
  // When one lock is kNone and the other is held, that single lock is the hold.
  if (by_name == Outcome::kNone && by_folder == Outcome::kNone) {
    return Result::kUnavailable;
  }
  return Result::kTaken;
}

}  // namespace platform
