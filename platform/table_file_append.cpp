// Appending many records at once: the records a copy builds in memory reach
// the file in one sequential write, and the mapping sees them there.
#include <string>

#include "platform/dbf_format.h"
#include "platform/error_codes.h"
#include "platform/low_file.h"
#include "platform/table_file.h"

namespace platform {

bool TableFile::append_records(const char* bytes, uint32_t count) {
  if (map_ == nullptr) return false;
  if (count == 0) return true;
  const auto length = static_cast<uint64_t>(record_length_);
  const uint64_t size = count * length;
  settle_update();
  if (UINT32_MAX - record_count_ < count) {
    raise_write_error(path_);
    return false;
  }
  // A table that keeps its marks in memory gets its records with blank
  // deletion bytes, and keeps their marks.
  const char* given = bytes;
  std::string unmarked;
  if (marks_.in_memory()) {
    for (uint32_t i = 0; i < count; ++i) {
      if (bytes[i * length] != dbf::kDeleted) continue;
      if (unmarked.empty()) unmarked.assign(bytes, size);
      unmarked[i * length] = ' ';
    }
    if (!unmarked.empty()) {
      if (!marks_.known()) load_flags();
      bytes = unmarked.data();
    }
  }
  const uint64_t end = data_end();
  if (!reserve(end + size)) return false;
  // The file holds spare bytes now, which closing it cuts.
  grown_ = true;
  if (!write_bytes(end, bytes, size)) {
    raise_write_error(path_);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    marks_.appended(given[i * length]);
    count_write();
  }
  record_count_ += count;
  return true;
}

}  // namespace platform
