// Appending many records at once: the records a copy builds in memory reach
// the file in one copy into the room claimed for them.
#include <cstring>

#include "platform/low_file.h"
#include "platform/table_file.h"

namespace platform {

bool TableFile::append_records(const char* bytes, uint32_t count) {
  if (map_ == nullptr) return false;
  if (count == 0) return true;
  const auto length = static_cast<uint64_t>(record_length_);
  const uint64_t end = data_end();
  if (UINT32_MAX - record_count_ < count || !reserve(end + count * length)) {
    raise_write_error();
    return false;
  }
  // The room is claimed and mapped: the records go in with one copy.
  grown_ = true;
  std::memcpy(map_ + end, bytes, static_cast<size_t>(count * length));
  for (uint32_t i = 0; i < count; ++i) {
    const char flag = bytes[i * length];
    if (flags_known_) flags_.push_back(flag);
    if (file_flags_known_) file_flags_.push_back(flag);
    count_record_write();
  }
  record_count_ += count;
  return true;
}

}  // namespace platform
