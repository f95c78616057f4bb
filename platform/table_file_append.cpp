// Appending many records at once: the records a copy builds in memory reach
// the file in one sequential write, and the mapping sees them there.
#include "platform/error_codes.h"
#include "platform/low_file.h"
#include "platform/table_file.h"

namespace platform {

bool TableFile::append_records(const char* bytes, uint32_t count) {
  if (map_ == nullptr) return false;
  if (count == 0) return true;
  const auto length = static_cast<uint64_t>(record_length_);
  const uint64_t end = data_end();
  const uint64_t size = count * length;
  settle_update();
  if (UINT32_MAX - record_count_ < count) {
    raise_write_error();
    return false;
  }
  if (!reserve(end + size)) return false;
  // The file holds spare bytes now, which closing it cuts.
  grown_ = true;
  if (!write_bytes(end, bytes, size)) {
    raise_write_error();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const char flag = bytes[i * length];
    marks_.appended(flag);
    count_write();
  }
  record_count_ += count;
  return true;
}

}  // namespace platform
