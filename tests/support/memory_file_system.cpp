#include "support/memory_file_system.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testing_support {
namespace {

uint64_t page_size() {
  static const auto size = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

uint64_t whole_pages(uint64_t bytes) { return (bytes + page_size() - 1) / page_size() * page_size(); }

}  // namespace

MemoryFileSystem::Pages::~Pages() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

bool MemoryFileSystem::Pages::resize(uint64_t size) {
  if (size > capacity_) {
    const uint64_t capacity = whole_pages(size);
    void* at = data_ == nullptr
                   ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (at == MAP_FAILED) return false;
    data_ = static_cast<char*>(at);
    capacity_ = capacity;
  } else if (size < size_) {
    // The bytes cut off read as zeros if the file grows again: whole pages
    // go back to the system, the rest is cleared.
    const uint64_t from = std::min(whole_pages(size), size_);
    std::memset(data_ + size, 0, from - size);
    if (size_ > from) ::madvise(data_ + from, whole_pages(size_) - from, MADV_DONTNEED);
  }
  size_ = size;
  return true;
}

MemoryFileSystem::MemoryFileSystem() : previous_(&platform::file_system()) {
  platform::set_file_system(this);
}

MemoryFileSystem::~MemoryFileSystem() {
  platform::set_file_system(previous_ == &platform::real_file_system() ? nullptr : previous_);
}

void MemoryFileSystem::put(std::string_view name, std::string_view bytes) {
  auto pages = std::make_shared<Pages>();
  if (pages->resize(bytes.size()) && !bytes.empty()) {
    std::memcpy(pages->data(), bytes.data(), bytes.size());
  }
  files_[std::string(name)] = std::move(pages);
}

std::string MemoryFileSystem::get(std::string_view name) const {
  auto it = files_.find(name);
  if (it == files_.end() || it->second->size() == 0) return std::string();
  return std::string(it->second->data(), it->second->size());
}

int MemoryFileSystem::open(Bytes bytes, bool writable) {
  auto free = std::find_if(handles_.begin(), handles_.end(),
                           [](const Open& o) { return o.bytes == nullptr; });
  if (free == handles_.end()) free = handles_.insert(handles_.end(), Open{});
  *free = Open{std::move(bytes), 0, writable};
  return static_cast<int>(free - handles_.begin());
}

MemoryFileSystem::Open* MemoryFileSystem::find(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return nullptr;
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
  Bytes bytes = std::make_shared<Pages>();
  files_[std::string(name)] = bytes;
  return open(std::move(bytes), true);
}

long MemoryFileSystem::read(int handle, char* buffer, long n) {
  Open* o = find(handle);
  if (o == nullptr || n < 0) return -1;
  const uint64_t size = o->bytes->size();
  const uint64_t at = std::min(o->position, size);
  const auto count = static_cast<long>(std::min<uint64_t>(static_cast<uint64_t>(n), size - at));
  if (count > 0) std::memcpy(buffer, o->bytes->data() + at, static_cast<size_t>(count));
  o->position = at + static_cast<uint64_t>(count);
  return count;
}

long MemoryFileSystem::write(int handle, const char* bytes, long n) {
  Open* o = find(handle);
  if (o == nullptr || !o->writable || n <= 0) return 0;
  const auto end = o->position + static_cast<uint64_t>(n);
  if (end > o->bytes->size() && !o->bytes->resize(end)) return 0;
  std::memcpy(o->bytes->data() + o->position, bytes, static_cast<size_t>(n));
  o->position = end;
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
  if (o->bytes->resize(size)) return true;
  errno = ENOSPC;
  return false;
}

bool MemoryFileSystem::truncate(int handle, uint64_t size) {
  Open* o = find(handle);
  return o != nullptr && o->writable && o->bytes->resize(size);
}

char* MemoryFileSystem::map(int handle, uint64_t size, bool shared) {
  Open* o = find(handle);
  if (o == nullptr || size == 0 || size > o->bytes->size()) {
    errno = EINVAL;
    return nullptr;
  }
  if (shared) return o->bytes->data();
  auto copy = std::make_unique<Pages>();
  if (!copy->resize(size)) return nullptr;
  std::memcpy(copy->data(), o->bytes->data(), size);
  char* at = copy->data();
  copies_[at] = std::move(copy);
  return at;
}

char* MemoryFileSystem::remap(int handle, char* map, uint64_t, uint64_t new_size) {
  auto copy = copies_.find(map);
  if (copy == copies_.end()) {
    // A shared mapping is the file's bytes, wherever they lie now.
    Open* o = find(handle);
    return o == nullptr ? nullptr : o->bytes->data();
  }
  std::unique_ptr<Pages> pages = std::move(copy->second);
  copies_.erase(copy);
  if (!pages->resize(new_size)) {
    copies_[map] = std::move(pages);
    return nullptr;
  }
  char* at = pages->data();
  copies_[at] = std::move(pages);
  return at;
}

void MemoryFileSystem::release(char*, uint64_t) {}

void MemoryFileSystem::unmap(char* map, uint64_t) { copies_.erase(map); }

void MemoryFileSystem::close(int handle) {
  if (Open* o = find(handle)) *o = Open{};
}

bool MemoryFileSystem::remove(std::string_view name) {
  auto it = files_.find(name);
  if (it == files_.end()) return false;
  files_.erase(it);
  return true;
}

bool MemoryFileSystem::exists(std::string_view name) { return files_.count(name) != 0; }

}  // namespace testing_support
