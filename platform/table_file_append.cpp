// Appending many records at once: the records a copy builds in memory reach
// the file through large sequential writes, and the mapping sees them there.
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/table_file.h"

namespace platform {

bool TableFile::append_records(const char* bytes, uint32_t count) {
  if (map_ == nullptr) return false;
  if (count == 0) return true;
  const auto length = static_cast<uint64_t>(record_length_);
  const uint64_t end = data_end();
  if (UINT32_MAX - record_count_ < count || !reserve(end + count * length)) {
    raise_error(ErrorKind::kIO, kWriteErrorCode, std::string(kWriteErrorText));
    return false;
  }
  // The file holds spare bytes now, which closing it cuts.
  grown_ = true;
  const uint64_t size = count * length;
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(end + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      raise_error(ErrorKind::kIO, kWriteErrorCode, std::string(kWriteErrorText));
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
