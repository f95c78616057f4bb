// The gate between a table and its file: every byte the table writes, every
// growth and every cut of the file passes the size check here first (see
// check_size() in table_file.h).
#include <algorithm>
#include <cerrno>

#include "platform/end_signals.h"
#include "platform/error.h"
#include "platform/error_codes.h"
#include "platform/low_file.h"
#include "platform/mapped_files.h"
#include "platform/table_file.h"

namespace platform {
namespace {

// Appends grow the file by a quarter of its size, at least this much, so a
// table built record by record costs a syscall per many records; where the
// disk cannot give that much, by exactly what the records need.
constexpr uint64_t kMinGrowth = 1 << 20;
// Writes go to the file in pieces of at most this much, below what one
// system call may write.
constexpr uint64_t kWritePiece = 1 << 30;
// The one-byte writes of marks between two checks of the file's size.
constexpr uint32_t kMarksPerCheck = 256;

}  // namespace

void TableFile::check_size() const {
  // The file is as long as its mapping while the table holds it; shorter,
  // another program has cut it, and a write, a growth or a cut to the
  // table's own end would lengthen it again, the gap read as zeros.
  const int64_t size = file_system().size(handle_);
  if (size >= 0 && static_cast<uint64_t>(size) < map_size_)
    end_file_cut_short(path_.c_str());
}

uint64_t TableFile::write_span(uint64_t offset, const char* bytes, uint64_t n) {
  check_size();
  uint64_t done = 0;
  while (done < n) {
    const auto step = static_cast<long>(std::min(n - done, kWritePiece));
    const long wrote =
        file_system().write_at(handle_, offset + done, bytes + done, step);
    if (wrote > 0) done += static_cast<uint64_t>(wrote);
    if (wrote != step) break;
  }
  return done;
}

bool TableFile::write_bytes(uint64_t offset, const char* bytes, uint64_t n) {
  return write_span(offset, bytes, n) == n;
}

bool TableFile::write_deletion_bytes() {
  // A byte a write. The size is checked before the first and again before
  // every kMarksPerCheck-th: a check before each would add more than half
  // to their cost, and this keeps what a cut made meanwhile can let through
  // to a few hundred one-byte writes.
  FileSystem& fs = file_system();
  uint32_t written = 0;
  return marks_.write([this, &fs, &written](uint32_t k, char flag) {
    if (written++ % kMarksPerCheck == 0) check_size();
    return fs.write_at(handle_, record_offset(k), &flag, 1) == 1;
  });
}

bool TableFile::reserve(uint64_t size) {
  if (size <= map_size_) return true;
  if (read_only_) {
    raise_write_error(path_);
    return false;
  }
  check_size();
  FileSystem& fs = file_system();
  uint64_t grown =
      std::max(size, map_size_ + std::max(map_size_ / 4, kMinGrowth));
  if (!fs.reserve(handle_, grown)) {
    grown = size;
    if (!fs.reserve(handle_, grown)) {
      raise_write_error(path_);
      return false;
    }
  }
  if (!remap_to(grown)) {
    const int error = errno;
    // Leave the file as long as it was; the records are untouched either way.
    fs.truncate(handle_, map_size_);
    // No room in memory for the mapping is not a full disk.
    if (error == ENOMEM) {
      raise_memory_error();
    } else {
      raise_write_error(path_);
    }
    return false;
  }
  return true;
}

bool TableFile::remap_to(uint64_t size) {
  char* map = file_system().remap(handle_, reinterpret_cast<char*>(map_),
                                  map_size_, size);
  if (map == nullptr) return false;
  forget_mapping(map_);
  map_ = reinterpret_cast<unsigned char*>(map);
  map_size_ = size;
  note_mapping(map_, map_size_, path_);
  return true;
}

bool TableFile::cut_to_size() {
  const uint64_t end = data_end();
  if (end == map_size_) return true;
  check_size();
  if (!remap_to(end)) return false;
  if (!file_system().truncate(handle_, end)) return false;
  grown_ = false;
  return true;
}

}  // namespace platform
