// Packing a table: the records it keeps move forward over those marked, in
// order and byte for byte, and the file is cut after the last.
#include <algorithm>
#include <string>

#include "platform/table_file.h"

namespace platform {
namespace {

// Packing moves the records it keeps this many bytes at a time.
constexpr uint64_t kPackChunk = 1 << 20;

}  // namespace

Status TableFile::pack() {
  if (map_ == nullptr) return Status::IOError(path_ + ": not open");
  if (record_count_ == 0) return Status::OK();
  if (read_only_) return Status::IOError(path_ + ": may only be read");
  const Status failed = Status::IOError(path_ + ": cannot write");
  if (!write_update()) return failed;
  load_flags();
  if (!write_marks()) return failed;
  // The records kept move forward, read from the mapping and written a chunk
  // at a time; a chunk only ever lands on bytes already read.
  const auto length = static_cast<uint64_t>(record_length_);
  const char* base = reinterpret_cast<const char*>(map_) + header_length_;
  const uint64_t per_chunk = std::max<uint64_t>(kPackChunk / length, 1);
  std::string chunk;
  uint32_t chunk_first = 0;  // where the chunk lands, in records
  bool written = true;
  auto write_chunk = [&] {
    if (chunk.empty()) return;
    written = write_bytes(record_offset(chunk_first + 1), chunk.data(),
                          chunk.size()) &&
              written;
    chunk.clear();
  };
  uint32_t kept = 0;
  for (uint32_t k = 0; k < record_count_; ++k) {
    if (marks_.marked(k + 1)) continue;
    if (kept != k) {
      if (chunk.empty()) chunk_first = kept;
      chunk.append(base + k * length, length);
      marks_.move(k + 1, kept + 1);
      if (chunk.size() / length >= per_chunk) write_chunk();
    }
    ++kept;
  }
  write_chunk();
  if (!written) {
    // The file holds every record kept, some of them twice perhaps, and as
    // many records as before: its deletion bytes are read anew when needed.
    marks_.forget();
    return failed;
  }
  record_count_ = kept;
  forget_walk();
  marks_.keep_first(kept);
  if (write_count_ == 0) count_write();  // the header is written anew
  grown_ = true;
  if (!rewrite_header()) return failed;
  if (!cut_to_size())
    return Status::IOError(path_ + ": cannot cut the packed file");
  return Status::OK();
}

}  // namespace platform
