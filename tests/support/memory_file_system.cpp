/*
 * Keeps each file as a shared byte vector in files_, found by its exact name, and each open handle
 * as an Open slot in handles_ that shares the same vector and has its own position. Because
 * handles own the bytes with the name, removing or replacing a file leaves open handles working on
 * the old bytes. Every handle call goes through find, which turns an unknown or closed handle into
 * failure; write is write_at at the handle's position. Shared mappings point into the vector
 * itself, private ones into copies kept in copies_ by address.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testing_support {

MemoryFileSystem::MemoryFileSystem() : previous_(&platform::file_system()) {
  platform::set_file_system(this);
}

MemoryFileSystem::~MemoryFileSystem() {
  platform::set_file_system(
      previous_ == &platform::real_file_system() ? nullptr : previous_);
}

// A new vector replaces the old, so handles still open on the name keep the old bytes.
void MemoryFileSystem::put(std::string_view name, std::string_view bytes) {
  files_[std::string(name)] =
      std::make_shared<std::vector<char>>(bytes.begin(), bytes.end());
}

std::string MemoryFileSystem::get(std::string_view name) const {
  auto it = files_.find(name);
  return it == files_.end()
             ? std::string()
             : std::string(it->second->begin(), it->second->end());
}

int MemoryFileSystem::open(Bytes bytes, bool writable) {
  // The first closed slot is reused before handles_ grows, so a closed handle's number can come
  // back.
  auto free = std::find_if(handles_.begin(), handles_.end(),
                           [](const Open& o) { return o.bytes == nullptr; });
  if (free == handles_.end()) free = handles_.insert(handles_.end(), Open{});
  *free = Open{std::move(bytes), 0, writable};
  return static_cast<int>(free - handles_.begin());
}

// Negative, out-of-range and closed handles all give nullptr, which each caller turns into its
// failure value.
MemoryFileSystem::Open* MemoryFileSystem::find(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= handles_.size())
    return nullptr;
  Open& o = handles_[static_cast<size_t>(handle)];
  return o.bytes != nullptr ? &o : nullptr;
}

int MemoryFileSystem::open_read(std::string_view name) {
  auto it = files_.find(name);
  if (it == files_.end()) {
    errno = ENOENT;
    return -1;
  }
  return open(it->second, false);
}

int MemoryFileSystem::open_update(std::string_view name, bool* read_only) {
  *read_only = false;
  auto it = files_.find(name);
  if (it == files_.end()) {
    errno = ENOENT;
    return -1;
  }
  return open(it->second, true);
}

int MemoryFileSystem::create(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return -1;
  }
  Bytes bytes = std::make_shared<std::vector<char>>();
  // Creating an existing name gives it a fresh empty vector; handles on the old one keep it.
  files_[std::string(name)] = bytes;
  return open(std::move(bytes), true);
}

long MemoryFileSystem::read(int handle, char* buffer, long n) {
  Open* o = find(handle);
  if (o == nullptr || n < 0) return -1;
  const uint64_t size = o->bytes->size();
  // A position past the end, left after truncate shrinks the file, reads as the end and returns 0.
  const uint64_t at = std::min(o->position, size);
  // Example: size 10, position 7, n 5 gives count 3, and the position becomes 10.
  const auto count = static_cast<long>(
      std::min<uint64_t>(static_cast<uint64_t>(n), size - at));
  if (count > 0)
    std::memcpy(buffer, o->bytes->data() + at, static_cast<size_t>(count));
  o->position = at + static_cast<uint64_t>(count);
  return count;
}

long MemoryFileSystem::write(int handle, const char* bytes, long n) {
  Open* o = find(handle);
  // An unknown handle gets offset 0 and write_at returns 0 for it, so o is dereferenced only when
  // written > 0, when it is non-null.
  const long written =
      write_at(handle, o == nullptr ? 0 : o->position, bytes, n);
  if (written > 0) o->position += static_cast<uint64_t>(written);
  return written;
}

long MemoryFileSystem::write_at(int handle, uint64_t offset, const char* bytes,
                                long n) {
  Open* o = find(handle);
  // Read-only handles and writes of zero or negative length write nothing and report 0.
  if (o == nullptr || !o->writable || n <= 0) return 0;
  const auto end = offset + static_cast<uint64_t>(n);
  // Writing past the end grows the file with zero bytes in any gap; the growth can move the
  // vector's buffer, which remap then hands out anew.
  if (end > o->bytes->size()) o->bytes->resize(end);
  std::memcpy(o->bytes->data() + offset, bytes, static_cast<size_t>(n));
  return n;
}

int64_t MemoryFileSystem::size(int handle) {
  Open* o = find(handle);
  return o == nullptr ? -1 : static_cast<int64_t>(o->bytes->size());
}

bool MemoryFileSystem::reserve(int handle, uint64_t size) {
  Open* o = find(handle);
  if (o == nullptr || !o->writable) {
    errno = EBADF;
    return false;
  }
  if (size <= o->bytes->size()) return true;
  // Example: a 1000-byte file may be reserved up to 1000 + 65536 bytes; one byte more fails with
  // ENOSPC.
  if (size - o->bytes->size() > kRoom) {
    errno = ENOSPC;
    return false;
  }
  o->bytes->resize(size);
  return true;
}

bool MemoryFileSystem::truncate(int handle, uint64_t size) {
  Open* o = find(handle);
  if (o == nullptr || !o->writable) return false;
  // resize also lengthens, with zero bytes.
  o->bytes->resize(size);
  return true;
}

char* MemoryFileSystem::map(int handle, uint64_t size, bool shared) {
  Open* o = find(handle);
  if (o == nullptr || size == 0 || size > o->bytes->size()) {
    errno = EINVAL;
    return nullptr;
  }
  // A shared mapping is the vector's own buffer, so writes through a handle and through the
  // mapping see each other.
  if (shared) return o->bytes->data();
  std::vector<char> copy(o->bytes->begin(),
                         o->bytes->begin() + static_cast<ptrdiff_t>(size));
  char* at = copy.data();
  // The copy's buffer address is its key; moving the vector into the map keeps that buffer, so the
  // returned pointer stays valid until unmap.
  copies_[at] = std::move(copy);
  return at;
}

char* MemoryFileSystem::remap(int handle, char* map, uint64_t,
                              uint64_t new_size) {
  auto copy = copies_.find(map);
  if (copy == copies_.end()) {
    // A shared mapping is the file's bytes, wherever they lie now.
    Open* o = find(handle);
    return o == nullptr ? nullptr : o->bytes->data();
  }
  // A private copy is moved out, resized (new bytes zero) and filed again under its possibly new
  // address; the old address stops being a key.
  std::vector<char> bytes = std::move(copy->second);
  copies_.erase(copy);
  bytes.resize(new_size);
  char* at = bytes.data();
  copies_[at] = std::move(bytes);
  return at;
}

void MemoryFileSystem::release(char*, uint64_t) {}

// A shared mapping's address is no key, so erasing it does nothing.
void MemoryFileSystem::unmap(char* map, uint64_t) { copies_.erase(map); }

void MemoryFileSystem::close(int handle) {
  // Resetting the slot drops this handle's share of the bytes and frees the slot for open.
  if (Open* o = find(handle)) *o = Open{};
}

bool MemoryFileSystem::remove(std::string_view name) {
  auto it = files_.find(name);
  if (it == files_.end()) return false;
  files_.erase(it);
  return true;
}

bool MemoryFileSystem::exists(std::string_view name) {
  return files_.count(name) != 0;
}

}  // namespace testing_support
