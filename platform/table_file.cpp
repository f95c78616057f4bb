#include "platform/table_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dbf_format.h"
#include "platform/error.h"
#include "platform/error_codes.h"
#include "platform/mapped_files.h"
#include "platform/parallel.h"
#include "platform/record_scan.h"

namespace platform {
namespace {

// Appends grow the file by a quarter of its size, at least this much, so a
// table built record by record costs a syscall per many records; where the
// disk cannot give that much, by exactly what the records need.
constexpr uint64_t kMinGrowth = 1 << 20;
// A forward walk keeps this much of the file behind it in the process, and
// drops what lies further back in steps of this size.
constexpr uint64_t kWalkWindow = 4 << 20;
// The longest step that keeps a walk going. Reads scattered over a table
// seldom fall this close ahead of each other, and never many times running,
// so they drop nothing that they may read again.
constexpr uint64_t kWalkStep = 256 << 10;

uint64_t page_size() {
  static const uint64_t size = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<uint64_t>(n) : uint64_t{4096};
  }();
  return size;
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

// Closing during the unwinding of an ended run shows no error box: what
// could be written is written, and the rest is passed over.
TableFile::~TableFile() { finish(); }

Status TableFile::open(const std::string& path,
                       std::unique_ptr<TableFile>* out) {
  out->reset();
  bool read_only = false;
  const int handle = fopen_update(path, &read_only);
  if (handle < 0) {
    if (errno == ENOENT) return Status::NotFound(path + ": no such file");
    return Status::IOError(path + ": cannot open (" + errno_text(errno) + ")");
  }
  return adopt(path, handle, read_only, out);
}

Status TableFile::adopt(const std::string& path, int handle, bool read_only,
                        std::unique_ptr<TableFile>* out) {
  FileSystem& fs = file_system();
  const int64_t stated_size = fs.size(handle);
  if (stated_size < 0) {
    fs.close(handle);
    return Status::IOError(path + ": not a regular file");
  }
  const auto size = static_cast<uint64_t>(stated_size);
  if (size < static_cast<uint64_t>(dbf::kHeaderSize)) {
    fs.close(handle);
    return Status::Corruption(path + ": file of " + std::to_string(size) +
                              " bytes is shorter than a table header");
  }
  // A table that may only be read is mapped as a private copy: what the run
  // changes in it stays in memory, and closing says that it could not be
  // written.
  char* map = fs.map(handle, size, !read_only);
  if (map == nullptr) {
    const int error = errno;
    fs.close(handle);
    return Status::IOError(path + ": cannot map (" + errno_text(error) + ")");
  }
  std::unique_ptr<TableFile> table(new TableFile());
  table->handle_ = handle;
  table->read_only_ = read_only;
  table->map_ = reinterpret_cast<unsigned char*>(map);
  table->map_size_ = size;
  table->file_size_ = size;
  note_mapping(map, size, path);
  Status s = decode(path, table->map_, size, table.get());
  if (!s.ok()) {
    table->unmap();
    fs.close(handle);
    table->handle_ = -1;
    return s;
  }
  table->blank_.assign(static_cast<size_t>(table->record_length_), ' ');
  table->walk_stride_ = static_cast<uint32_t>(std::max<uint64_t>(
      kWalkStep / static_cast<uint64_t>(table->record_length_), 1));
  // The deletion bytes are read when first needed (load_flags), or come
  // with the first pass that reads every record.
  *out = std::move(table);
  return Status::OK();
}

const char* TableFile::record(uint32_t k) const {
  if (k < 1 || k > record_count_ || map_ == nullptr) return blank_.data();
  return reinterpret_cast<const char*>(map_) + header_length_ +
         static_cast<uint64_t>(k - 1) * static_cast<uint64_t>(record_length_);
}

std::string_view TableFile::field_text(uint32_t k, int pos) const {
  if (pos < 0 || pos >= static_cast<int>(fields_.size())) return {};
  return std::string_view(record(k) + offsets_[pos],
                          static_cast<size_t>(fields_[pos].width));
}

char* TableFile::record_for_update(uint32_t k) {
  if (k < 1 || k > record_count_ || map_ == nullptr) {
    scratch_.assign(static_cast<size_t>(record_length_), ' ');
    return scratch_.data();
  }
  return const_cast<char*>(record(k));
}

void TableFile::load_flags() const {
  if (!file_flags_known_) {
    // One walk over the records that keeps no more of the file in memory
    // than its window. The table is never a constant object: only its
    // bookkeeping changes here.
    auto* self = const_cast<TableFile*>(this);
    const uint32_t count = record_count_;
    file_flags_.resize(count);
    if (map_ != nullptr) {
      const unsigned char* rec = map_ + header_length_;
      const auto length = static_cast<size_t>(record_length_);
      for (uint32_t k = 0; k < count; ++k, rec += length) {
        self->reached(k + 1);
        file_flags_[k] = static_cast<char>(*rec);
      }
    }
    file_flags_known_ = true;
  }
  if (!flags_known_) {
    flags_ = file_flags_;
    flags_known_ = true;
  }
}

void TableFile::take_file_flags(std::vector<char> flags) {
  if (file_flags_known_ || flags.size() != record_count_) return;
  file_flags_ = std::move(flags);
  file_flags_known_ = true;
  if (flags_known_) {
    flags_changed_ = flags_ != file_flags_;
    write_marks();
  } else {
    flags_ = file_flags_;
    flags_known_ = true;
  }
}

TableFile::FlagPass::FlagPass(TableFile& table, bool reads_every_record)
    : table_(table), active_(reads_every_record && !table.file_flags_known_) {
  if (active_) bytes_.resize(table.record_count());
}

void TableFile::FlagPass::finish() {
  if (!active_) return;
  active_ = false;
  table_.take_file_flags(std::move(bytes_));
}

void TableFile::recall_all_marks() {
  for (uint32_t k = 0; k < record_count_; ++k) count_record_write();
  if (flags_known_) {
    for (char& flag : flags_) {
      if (flag != ' ') {
        flag = ' ';
        flags_changed_ = true;
      }
    }
    return;
  }
  // The marks are all clear now, whatever the file holds: that is compared
  // once the file's bytes are known.
  flags_.assign(record_count_, ' ');
  flags_known_ = true;
  flags_changed_ = true;
}

void TableFile::count_record_write() {
  write_count_ = write_count_ >= 255 ? 2 : write_count_ + 1;
}

void TableFile::write_record(uint32_t k, const char* bytes) {
  if (k < 1 || k > record_count_) return;
  char* target = record_for_update(k);
  if (target != bytes)
    std::memmove(target, bytes, static_cast<size_t>(record_length_));
  // A deletion byte not yet known is read from the file when needed, and
  // the file holds this one from now on.
  if (flags_known_) flags_[k - 1] = *target;
  if (file_flags_known_) file_flags_[k - 1] = *target;
  count_record_write();
}

void TableFile::set_deletion(uint32_t k, char flag) {
  if (!flags_known_) load_flags();
  if (k >= 1 && k <= record_count_ && flags_[k - 1] != flag) {
    flags_[k - 1] = flag;
    flags_changed_ = true;
  }
  count_record_write();
}

void TableFile::write_marks() {
  if (!flags_changed_ || map_ == nullptr) return;
  if (!file_flags_known_) load_flags();
  unsigned char* base = map_ + header_length_;
  const auto length = static_cast<uint64_t>(record_length_);
  // On every core, a range of records each; a range that stored a byte lets
  // go of its pages after, as a pass over the records does (record_scan.h).
  run_ranges(flags_.size(), records_per_range(*this),
             [&](size_t begin, size_t end) {
               bool stored = false;
               for (size_t i = begin; i < end; ++i) {
                 // Only bytes that differ are stored: a page whose marks came
                 // back to what the file holds is never written.
                 if (flags_[i] != file_flags_[i]) {
                   base[i * length] = static_cast<unsigned char>(flags_[i]);
                   file_flags_[i] = flags_[i];
                   stored = true;
                 }
               }
               if (stored) {
                 release_records(static_cast<uint32_t>(begin + 1),
                                 static_cast<uint32_t>(end + 1));
               }
             });
  flags_changed_ = false;
}

// Lets go of the mapped pages from byte `from` (a page boundary) to `to`.
void TableFile::release_bytes(uint64_t from, uint64_t to) const {
  // A private copy keeps changes in the pages it would drop.
  if (read_only_ || map_ == nullptr || to <= from || to > map_size_) return;
  file_system().release(reinterpret_cast<char*>(map_ + from), to - from);
}

void TableFile::release_records(uint32_t first, uint32_t last) const {
  if (first < 1 || last <= first || last - 1 > record_count_) return;
  const uint64_t page = page_size();
  const uint64_t begin = record_offset(first);
  const uint64_t end = record_offset(last);
  release_bytes((begin + page - 1) / page * page, end / page * page);
}

void TableFile::follow_walk(uint32_t k) {
  if (map_ == nullptr || k < 1 || k > record_count_) return;
  const uint64_t page = page_size();
  const uint64_t at = record_offset(k);
  if (k < walk_last_ || k - walk_last_ > walk_stride_) {
    // A new walk: what lies before its first record is not its own to drop.
    walk_from_ = at / page * page;
  }
  if (at >= walk_from_ + 2 * kWalkWindow) {
    const uint64_t to = (at - kWalkWindow) / page * page;
    release_bytes(walk_from_, to);
    walk_from_ = to;
  }
  // The first record that lies far enough ahead to drop more.
  const uint64_t next = walk_from_ + 2 * kWalkWindow;
  const auto header = static_cast<uint64_t>(header_length_);
  const auto length = static_cast<uint64_t>(record_length_);
  const uint64_t record =
      next <= header ? 1 : (next - header + length - 1) / length + 1;
  walk_check_ = static_cast<uint32_t>(std::min<uint64_t>(record, UINT32_MAX));
}

void TableFile::forget_walk() {
  walk_last_ = 0;
  walk_from_ = 0;
  walk_check_ = 0;
}

bool TableFile::reserve(uint64_t size) {
  if (size <= map_size_) return true;
  if (read_only_) return false;
  FileSystem& fs = file_system();
  uint64_t grown =
      std::max(size, map_size_ + std::max(map_size_ / 4, kMinGrowth));
  if (!fs.reserve(handle_, grown)) {
    grown = size;
    if (!fs.reserve(handle_, grown)) return false;
  }
  char* map =
      fs.remap(handle_, reinterpret_cast<char*>(map_), map_size_, grown);
  if (map == nullptr) {
    // Leave the file as long as it was; the records are untouched either way.
    fs.truncate(handle_, map_size_);
    return false;
  }
  forget_mapping(map_);
  map_ = reinterpret_cast<unsigned char*>(map);
  map_size_ = grown;
  note_mapping(map_, map_size_, path_);
  return true;
}

bool TableFile::append_blank() {
  if (map_ == nullptr) return false;
  const uint64_t end = static_cast<uint64_t>(header_length_) +
                       static_cast<uint64_t>(record_count_) *
                           static_cast<uint64_t>(record_length_);
  if (record_count_ == UINT32_MAX ||
      !reserve(end + static_cast<uint64_t>(record_length_))) {
    raise_write_error();
    return false;
  }
  std::memset(map_ + end, ' ', static_cast<size_t>(record_length_));
  if (flags_known_) flags_.push_back(' ');
  if (file_flags_known_) file_flags_.push_back(' ');
  ++record_count_;
  grown_ = true;
  count_record_write();
  return true;
}

uint64_t TableFile::data_end() const {
  return static_cast<uint64_t>(header_length_) +
         static_cast<uint64_t>(record_count_) *
             static_cast<uint64_t>(record_length_);
}

bool TableFile::cut_to_size() {
  const uint64_t end = data_end();
  if (end == map_size_) return true;
  FileSystem& fs = file_system();
  char* map = fs.remap(handle_, reinterpret_cast<char*>(map_), map_size_, end);
  if (map == nullptr) return false;
  forget_mapping(map_);
  map_ = reinterpret_cast<unsigned char*>(map);
  map_size_ = end;
  note_mapping(map_, map_size_, path_);
  if (!fs.truncate(handle_, end)) return false;
  file_size_ = end;
  grown_ = false;
  return true;
}

void TableFile::flush_header() { flush(false); }

void TableFile::flush_header_before_pass() { flush(true); }

void TableFile::flush(bool marks_follow) {
  if (map_ == nullptr || write_count_ == 0) return;
  if (!marks_follow || file_flags_known_) write_marks();
  rewrite_header();
  // A table that may only be read has changes that cannot reach its file.
  if (read_only_ || (grown_ && !cut_to_size())) raise_write_error();
}

Status TableFile::pack() {
  if (map_ == nullptr) return Status::IOError(path_ + ": not open");
  if (record_count_ == 0) return Status::OK();
  if (read_only_) return Status::IOError(path_ + ": may only be read");
  load_flags();
  write_marks();
  const auto length = static_cast<uint64_t>(record_length_);
  unsigned char* base = map_ + header_length_;
  uint32_t kept = 0;
  for (uint32_t k = 0; k < record_count_; ++k) {
    if (flags_[k] == dbf::kDeleted) continue;
    if (kept != k) {
      std::memmove(base + kept * length, base + k * length, length);
      flags_[kept] = file_flags_[kept] = flags_[k];
    }
    ++kept;
  }
  record_count_ = kept;
  forget_walk();
  flags_.resize(kept);
  file_flags_.resize(kept);
  if (write_count_ == 0) count_record_write();  // the header is written anew
  rewrite_header();
  grown_ = true;
  if (!cut_to_size())
    return Status::IOError(path_ + ": cannot cut the packed file");
  return Status::OK();
}

void TableFile::unmap() {
  if (map_ != nullptr) {
    forget_mapping(map_);
    file_system().unmap(reinterpret_cast<char*>(map_), map_size_);
  }
  map_ = nullptr;
  map_size_ = 0;
}

bool TableFile::finish() {
  if (handle_ < 0) return true;
  write_marks();
  // A table that may only be read loses what the run changed in it.
  const bool lost = read_only_ && (write_count_ != 0 || flags_changed_);
  if (write_count_ != 0) rewrite_header();
  const bool cut = !grown_ || cut_to_size();
  unmap();
  file_system().close(handle_);
  handle_ = -1;
  record_count_ = 0;
  write_count_ = 0;
  forget_walk();
  flags_.clear();
  file_flags_.clear();
  flags_known_ = false;
  file_flags_known_ = false;
  flags_changed_ = false;
  return cut && !lost;
}

void TableFile::close() {
  if (!finish()) raise_write_error();  // raised last: the box may end the run
}

}  // namespace platform
