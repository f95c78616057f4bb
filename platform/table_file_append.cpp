// Appending many records at once: a copy fills the room claimed for its
// records straight in the mapping, on every core, and then takes them into
// the table.
#include <algorithm>

#include "platform/low_file.h"
#include "platform/table_file.h"

namespace platform {

char* TableFile::room_for_records(uint32_t count) {
  if (map_ == nullptr) return nullptr;
  const auto length = static_cast<uint64_t>(record_length_);
  const uint64_t end = data_end();
  if (UINT32_MAX - record_count_ < count ||
      !reserve(end + std::max<uint64_t>(count, 1) * length)) {
    raise_write_error();
    return nullptr;
  }
  // The file holds spare bytes now, which closing it cuts.
  grown_ = true;
  return reinterpret_cast<char*>(map_ + end);
}

void TableFile::take_records(uint32_t count) {
  const auto length = static_cast<uint64_t>(record_length_);
  const unsigned char* first = map_ + data_end();
  for (uint32_t i = 0; i < count; ++i) {
    const auto flag = static_cast<char>(first[i * length]);
    if (flags_known_) flags_.push_back(flag);
    if (file_flags_known_) file_flags_.push_back(flag);
    count_record_write();
  }
  record_count_ += count;
}

}  // namespace platform
