#include "platform/open_files.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace platform {

int files_limit_needed(int more, const std::function<bool(int)>& is_open) {
  int fd = 0;
  for (int free_found = 0;; ++fd) {
    if (!is_open(fd) && ++free_found == more) break;
  }
  return fd + 1;
}

FileRoom make_room_for_files() {
  const int needed = files_limit_needed(
      kMostFilesOpen, [](int fd) { return ::fcntl(fd, F_GETFD) != -1; });
  rlimit limit{};
  // A limit that cannot be read cannot be raised either: the run is left to
  // meet it, as it would without this check.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {true, needed, needed};
  const auto wanted = static_cast<rlim_t>(needed);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) {
    return {true, needed, needed};
  }
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
    return {false, needed, static_cast<int>(limit.rlim_max)};
  }
  const rlimit raised{wanted, limit.rlim_max};
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    return {false, needed, static_cast<int>(limit.rlim_cur)};
  }
  return {true, needed, needed};
}

}  // namespace platform
