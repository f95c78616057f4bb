/*
 * Wraps another FileSystem and passes each call on to it, except where a fault set by fail, the
 * write budget or the size limit makes the call fail instead. Faults and the watcher go by file
 * name, but most calls carry only a handle, so track records in names_ the name each successful
 * open used. Both kinds of write meet in budgeted_write, which shows the bytes to the watcher,
 * checks kWrite and clamps the count to the remaining budget before the base writes. Construction
 * installs it as the file system in use, and destruction puts back the one before.
 */
#include "support/failing_file_system.h"

#include <algorithm>
#include <cerrno>

namespace testing_support {

using platform::FileSystem;

// previous_ is read before set_file_system replaces it, so the destructor can reinstall whatever
// was in use, another test file system included.
FailingFileSystem::FailingFileSystem(FileSystem& base)
    : base_(base), previous_(&platform::file_system()) {
  platform::set_file_system(this);
}

FailingFileSystem::~FailingFileSystem() {
  // When the previous file system was the real one, set_file_system is given nullptr instead of
  // its address; any other is reinstalled as it was.
  platform::set_file_system(
      previous_ == &platform::real_file_system() ? nullptr : previous_);
}

// A fault stored with an empty name hits every file, otherwise only that exact name; fail(kWrite)
// stores {kWrite, ""} and so hits any name.
bool FailingFileSystem::hits(Fault fault, std::string_view name) const {
  return faults_.count({fault, std::string()}) != 0 ||
         faults_.count({fault, std::string(name)}) != 0;
}

// Failed opens (negative handles) are not recorded; a handle number the base hands out again
// overwrites the old name.
int FailingFileSystem::track(int handle, std::string_view name) {
  if (handle >= 0) names_[handle] = std::string(name);
  return handle;
}

int FailingFileSystem::open_read(std::string_view name) {
  return track(base_.open_read(name), name);
}

// Under kWriteAccess the file is opened for reading and *read_only is set, as for a file without
// write permission; otherwise the base sets read_only.
int FailingFileSystem::open_update(std::string_view name, bool* read_only) {
  if (!hits(Fault::kWriteAccess, name))
    return track(base_.open_update(name, read_only), name);
  *read_only = true;
  return track(base_.open_read(name), name);
}

int FailingFileSystem::create(std::string_view name) {
  if (hits(Fault::kCreate, name)) {
    // EISDIR is the error of a folder standing at the name.
    errno = EISDIR;
    return -1;
  }
  return track(base_.create(name), name);
}

long FailingFileSystem::read(int handle, char* buffer, long n) {
  return base_.read(handle, buffer, n);
}

long FailingFileSystem::write(int handle, const char* bytes, long n) {
  // Offset -1 tells the watcher this write is at the handle's current position.
  return budgeted_write(handle, -1, bytes, n, [&](long allowed) {
    return base_.write(handle, bytes, allowed);
  });
}

long FailingFileSystem::write_at(int handle, uint64_t offset, const char* bytes,
                                 long n) {
  // kWriteAt is checked before budgeted_write, so a hit write_at is not shown to the watcher and
  // spends no budget; names_[handle] of an untracked handle gives an empty name, which only
  // all-file faults hit.
  if (hits(Fault::kWriteAt, names_[handle])) return 0;
  return budgeted_write(handle, static_cast<int64_t>(offset), bytes, n,
                        [&](long allowed) {
                          return base_.write_at(handle, offset, bytes, allowed);
                        });
}

long FailingFileSystem::budgeted_write(
    int handle, int64_t offset, const char* bytes, long n,
    const std::function<long(long allowed)>& write) {
  // The watcher sees the bytes as asked, before a fault or the budget cuts them.
  if (watcher_ && n > 0) {
    watcher_(names_[handle], offset,
             std::string_view(bytes, static_cast<size_t>(n)));
  }
  // Under kWrite the base is never called, and neither the budget nor bytes_written change.
  if (hits(Fault::kWrite, names_[handle])) return 0;
  // Example: n = 100 with write_budget_ = 30 lets the base write 30; the budget drops to 0 and
  // every later write gets allowed = 0.
  long allowed = std::clamp(n, 0L, write_budget_);
  long written = write(allowed);
  // Only bytes the base reports written are charged, so a negative error return costs nothing.
  if (written > 0) {
    write_budget_ -= written;
    bytes_written += written;
  }
  return written;
}

int64_t FailingFileSystem::size(int handle) { return base_.size(handle); }

bool FailingFileSystem::reserve(int handle, uint64_t size) {
  const std::string& name = names_[handle];
  // The size is recorded before the fault check, so refused reservations count too.
  largest_reservation[name] = std::max(largest_reservation[name], size);
  if (hits(Fault::kReserve, name) || size > size_limit_) {
    errno = ENOSPC;
    return false;
  }
  return base_.reserve(handle, size);
}

bool FailingFileSystem::truncate(int handle, uint64_t size) {
  return base_.truncate(handle, size);
}

char* FailingFileSystem::map(int handle, uint64_t size, bool shared) {
  if (hits(Fault::kMapMemory, names_[handle])) {
    errno = ENOMEM;
    return nullptr;
  }
  return base_.map(handle, size, shared);
}

char* FailingFileSystem::remap(int handle, char* map, uint64_t old_size,
                               uint64_t new_size) {
  if (hits(Fault::kMapMemory, names_[handle])) {
    errno = ENOMEM;
    return nullptr;
  }
  return base_.remap(handle, map, old_size, new_size);
}

void FailingFileSystem::release(char* at, uint64_t n) { base_.release(at, n); }

void FailingFileSystem::unmap(char* map, uint64_t size) {
  base_.unmap(map, size);
}

void FailingFileSystem::close(int handle) {
  // The name goes first, so a handle number the base reuses starts untracked.
  names_.erase(handle);
  base_.close(handle);
}

bool FailingFileSystem::remove(std::string_view name) {
  // kCreate also makes remove fail without calling the base.
  return !hits(Fault::kCreate, name) && base_.remove(name);
}

bool FailingFileSystem::exists(std::string_view name) {
  return base_.exists(name);
}

}  // namespace testing_support
