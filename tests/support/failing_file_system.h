// A FileSystem for tests that works on the real files of the current
// directory but fails on demand: creates that fail, and writes that stop
// short once a budget of bytes is spent (a full disk). It installs itself
// as the file system in use for its lifetime.
#pragma once

#include <limits>
#include <string_view>

#include "platform/low_file.h"

namespace testing_support {

class FailingFileSystem : public platform::FileSystem {
 public:
  FailingFileSystem();
  ~FailingFileSystem() override;  // puts back the file system used before
  FailingFileSystem(const FailingFileSystem&) = delete;
  FailingFileSystem& operator=(const FailingFileSystem&) = delete;

  // From now on at most `bytes` more bytes are written in all; a write past
  // that writes what fits and reports the shorter count.
  void fail_writes_after(long bytes) { write_budget_ = bytes; }
  // Every create fails (gives -1) while this is on.
  void fail_creates(bool on) { fail_creates_ = on; }

  int open_read(std::string_view name) override;
  int create(std::string_view name) override;
  long read(int handle, char* buffer, long n) override;
  long write(int handle, const char* bytes, long n) override;
  void close(int handle) override;

  long bytes_written = 0;

 private:
  platform::FileSystem* previous_;
  long write_budget_ = std::numeric_limits<long>::max();
  bool fail_creates_ = false;
};

}  // namespace testing_support
