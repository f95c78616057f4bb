#include "support/failing_file_system.h"

#include <algorithm>

namespace testing_support {

using platform::FileSystem;

FailingFileSystem::FailingFileSystem() : previous_(&platform::file_system()) {
  platform::set_file_system(this);
}

FailingFileSystem::~FailingFileSystem() {
  platform::set_file_system(
      previous_ == &platform::real_file_system() ? nullptr : previous_);
}

int FailingFileSystem::open_read(std::string_view name) {
  return platform::real_file_system().open_read(name);
}

int FailingFileSystem::create(std::string_view name) {
  if (fail_creates_) return -1;
  return platform::real_file_system().create(name);
}

long FailingFileSystem::read(int handle, char* buffer, long n) {
  return platform::real_file_system().read(handle, buffer, n);
}

long FailingFileSystem::write(int handle, const char* bytes, long n) {
  long allowed = std::clamp(n, 0L, write_budget_);
  long written = platform::real_file_system().write(handle, bytes, allowed);
  if (written > 0) {
    write_budget_ -= written;
    bytes_written += written;
  }
  return written;
}

void FailingFileSystem::close(int handle) {
  platform::real_file_system().close(handle);
}

}  // namespace testing_support
