// A FileSystem whose files are held in memory, for fuzz targets and tests
// that run many times a second and must leave nothing on the disk. Files
// have names and bytes and nothing else: no folders, no links, no limits.
// A mapping is a pointer into the file's own bytes (or into a copy for a
// private mapping), so tables work on it as they do on the real files. A
// file removed while open lives on for its handles, as on the disk.
//
// Its disk has little room to spare: a reservation of more than kRoom bytes
// past a file's end fails, as on a nearly full disk. Tables then grow by
// exactly what their records need (the way they grow on a full disk, tried
// by every fuzz input), and a file takes no more memory than its bytes.
//
// It installs itself as the file system in use for its lifetime.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/low_file.h"

namespace testing_support {

class MemoryFileSystem : public platform::FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;  // puts back the file system used before
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Replaces the file `name` by exactly these bytes.
  void put(std::string_view name, std::string_view bytes);
  // The bytes of a file; the empty string for a missing one.
  std::string get(std::string_view name) const;
  // Removes every file (open handles keep theirs).
  void clear() { files_.clear(); }

  // Names: a file is found by its exact name.
  int open_read(std::string_view name) override;
  int open_update(std::string_view name,
                  bool* read_only) override;  // never read-only
  int create(std::string_view name) override;
  bool remove(std::string_view name) override;
  bool exists(std::string_view name) override;

  // Bytes, through a handle: each handle has its own position.
  long read(int handle, char* buffer, long n) override;
  long write(int handle, const char* bytes, long n) override;
  long write_at(int handle, uint64_t offset, const char* bytes,
                long n) override;
  int64_t size(int handle) override;
  bool reserve(int handle, uint64_t size) override;  // within kRoom
  bool truncate(int handle, uint64_t size) override;
  void close(int handle) override;

  // Mappings: the file's own bytes, or a copy of them.
  char* map(int handle, uint64_t size, bool shared) override;
  char* remap(int handle, char* map, uint64_t old_size,
              uint64_t new_size) override;
  void release(char* at, uint64_t n) override;  // nothing to let go of
  void unmap(char* map, uint64_t size) override;

  // The room past a file's end: more than any record, so that a table can
  // always grow by one.
  static constexpr uint64_t kRoom = 64 << 10;

 private:
  using Bytes = std::shared_ptr<std::vector<char>>;
  struct Open {
    Bytes bytes;
    uint64_t position = 0;
    bool writable = false;
  };
  int open(Bytes bytes, bool writable);
  Open* find(int handle);

  platform::FileSystem* previous_;
  std::map<std::string, Bytes, std::less<>> files_;
  std::vector<Open> handles_;  // a handle indexes this; closed: no bytes
  // Private mappings: their own copies of the bytes, by address.
  std::map<char*, std::vector<char>> copies_;
};

}  // namespace testing_support
