// Appending many records at once: the records a copy builds in memory reach
// the file in one sequential write, and the mapping sees them there.
#include <algorithm>

#include "platform/low_file.h"
#include "platform/table_file.h"

namespace platform {

bool TableFile::append_records(const char* bytes, uint32_t count) {
  if (map_ == nullptr) return false;
  if (count == 0) return true;
  const auto length = static_cast<uint64_t>(record_length_);
  const uint64_t end = data_end();
  const uint64_t size = count * length;
  if (UINT32_MAX - record_count_ < count || !reserve(end + size)) {
    raise_write_error();
    return false;
  }
  // The file holds spare bytes now, which closing it cuts.
  grown_ = true;
  // A write is at most 1 GiB here, so that its count fits the interface.
  for (uint64_t done = 0; done < size;) {
    const auto n = static_cast<long>(std::min<uint64_t>(size - done, 1 << 30));
    if (file_system().write_at(handle_, end + done, bytes + done, n) != n) {
      raise_write_error();
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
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
