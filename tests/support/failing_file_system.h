// A FileSystem for tests that passes every call on to another one (the real
// file system unless told otherwise) but fails on demand where a file system
// can fail: creating a file, writing it, claiming room for it to grow,
// opening it for writing, or mapping it. Each fault holds for one file name,
// or for every file. It can also show every write to a watcher. It installs
// itself as the file system in use for its lifetime.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/low_file.h"

namespace testing_support {

class FailingFileSystem : public platform::FileSystem {
 public:
  enum class Fault {
    kCreate,       // create and remove fail (as for a folder at the name)
    kWrite,        // every write writes nothing (a full disk)
    kReserve,      // a file cannot grow (a full disk)
    kWriteAccess,  // the file may only be read
    kWriteAt,      // every positional write writes nothing
    kMapMemory,    // map and remap fail for want of memory (ENOMEM)
  };
  // Sees each write as it is asked: the file's name, the offset of a
  // positional write (-1 for one at the current position) and the bytes.
  using Watcher = std::function<void(const std::string& name, int64_t offset,
                                     std::string_view bytes)>;

  explicit FailingFileSystem(
      platform::FileSystem& base = platform::real_file_system());
  ~FailingFileSystem() override;  // puts back the file system used before
  FailingFileSystem(const FailingFileSystem&) = delete;
  FailingFileSystem& operator=(const FailingFileSystem&) = delete;

  // From now on `fault` hits the file `name`, or every file when it is empty.
  void fail(Fault fault, std::string_view name = {}) {
    faults_.emplace(fault, name);
  }
  // From now on at most `bytes` more bytes are written in all; a write past
  // that writes what fits and reports the shorter count.
  void fail_writes_after(long bytes) { write_budget_ = bytes; }
  // No file may grow beyond `bytes` (a file-size limit, or a disk with that
  // much room): larger reservations fail.
  void limit_file_size(uint64_t bytes) { size_limit_ = bytes; }
  void watch_writes(Watcher watcher) { watcher_ = std::move(watcher); }

  // The calls that fail on demand (create and remove: kCreate, write and
  // write_at: kWrite, write_at: kWriteAt, reserve: kReserve, open_update:
  // kWriteAccess, map and remap: kMapMemory), and those that learn the names
  // of the handles for them.
  int create(std::string_view name) override;
  bool remove(std::string_view name) override;
  long write(int handle, const char* bytes, long n) override;
  long write_at(int handle, uint64_t offset, const char* bytes,
                long n) override;
  bool reserve(int handle, uint64_t size) override;
  int open_update(std::string_view name, bool* read_only) override;
  int open_read(std::string_view name) override;
  void close(int handle) override;
  char* map(int handle, uint64_t size, bool shared) override;
  char* remap(int handle, char* map, uint64_t old_size,
              uint64_t new_size) override;

  // The calls passed on as they are.
  long read(int handle, char* buffer, long n) override;
  int64_t size(int handle) override;
  bool truncate(int handle, uint64_t size) override;
  void release(char* at, uint64_t n) override;
  void unmap(char* map, uint64_t size) override;
  bool exists(std::string_view name) override;

  long bytes_written = 0;
  // The largest size asked of reserve, by file name.
  std::map<std::string, uint64_t> largest_reservation;

 private:
  bool hits(Fault fault, std::string_view name) const;
  // A write of n bytes within the budget: `write` is given how many it may
  // write and gives how many it wrote.
  long budgeted_write(int handle, int64_t offset, const char* bytes, long n,
                      const std::function<long(long allowed)>& write);
  int track(int handle, std::string_view name);

  platform::FileSystem& base_;
  platform::FileSystem* previous_;
  std::set<std::pair<Fault, std::string>> faults_;
  std::map<int, std::string> names_;  // the name each open handle was opened by
  long write_budget_ = std::numeric_limits<long>::max();
  uint64_t size_limit_ = std::numeric_limits<uint64_t>::max();
  Watcher watcher_;
};

}  // namespace testing_support
