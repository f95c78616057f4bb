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
    if (error == ENOMEM) raise_memory_error();
    return Status::IOError(path + ": cannot map (" + errno_text(error) + ")");
  }
  std::unique_ptr<TableFile> table(new TableFile());
  table->handle_ = handle;
  table->read_only_ = read_only;
  table->map_ = reinterpret_cast<unsigned char*>(map);
  table->map_size_ = size;
  note_mapping(map, size, path);
  Status s = decode(path, table->map_, size, table.get());
  if (!s.ok()) {
    table->unmap();
    fs.close(handle);
    table->handle_ = -1;
    return s;
  }
  table->blank_.assign(static_cast<size_t>(table->record_length_), ' ');
  table->changed_.set_record_length(table->record_length_);
  table->walk_stride_ = static_cast<uint32_t>(std::max<uint64_t>(
      kWalkStep / static_cast<uint64_t>(table->record_length_), 1));
  // The deletion bytes are read when first needed (load_flags), or come
  // with the first pass that reads every record.
  *out = std::move(table);
  return Status::OK();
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
  return join_changed(k, record(k), true);
}

char* TableFile::join_changed(uint32_t k, const char* bytes,
                              bool held_by_file) {
  if (!changed_.fits(k)) settle_update();
  return changed_.join(k, bytes, held_by_file);
}

bool TableFile::write_update() {
  if (changed_.empty()) return true;
  // A table that may only be read loses the change; closing says so.
  if (read_only_ || map_ == nullptr) {
    changed_.clear();
    return true;
  }
  uint32_t lost_from = 0;
  const bool written = changed_.write_back(
      reinterpret_cast<const char*>(map_) + header_length_,
      [this](uint32_t k, const char* bytes, uint64_t n) {
        return write_span(record_offset(k), bytes, n);
      },
      &lost_from);
  // New records that did not reach the file whole are not the table's: its
  // header never counts bytes the run did not write as records.
  if (lost_from != 0 && lost_from <= record_count_) {
    record_count_ = lost_from - 1;
    marks_.keep_first(record_count_);
    grown_ = true;  // the bytes claimed for them are cut with the rest
  }
  return written;
}

void TableFile::settle_update() {
  if (!write_update()) raise_write_error(path_);
}

void TableFile::count_write() {
  write_count_ = write_count_ >= 255 ? 2 : write_count_ + 1;
}

void TableFile::count_record_write() { count_write(); }

void TableFile::write_record(uint32_t k, const char* bytes) {
  if (k < 1 || k > record_count_) return;
  settle_update();
  if (k > record_count_) return;  // a failed write-back left fewer records
  const auto length = static_cast<size_t>(record_length_);
  std::string record(bytes, length);
  if (marks_.in_memory() && record[0] == dbf::kDeleted && !marks_.known())
    load_flags();
  record[0] = marks_.written(k, record[0]);
  if (!read_only_ && map_ != nullptr &&
      !write_bytes(record_offset(k), record.data(), length))
    raise_write_error(path_);
  count_record_write();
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

bool TableFile::append_blank() {
  if (map_ == nullptr) return false;
  if (record_count_ == UINT32_MAX) {
    raise_write_error(path_);
    return false;
  }
  // The changed records go first when the new one does not fit their
  // window (a failed write-back may leave fewer records).
  if (!changed_.fits(record_count_ + 1)) settle_update();
  if (!reserve(data_end() + static_cast<uint64_t>(record_length_)))
    return false;
  marks_.appended(' ');
  ++record_count_;
  grown_ = true;
  // The blank record joins the changed records: it reaches the file with
  // the fields the caller stores in it, in one write with its neighbours.
  changed_.join(record_count_, blank_.data(), false);
  count_write();
  return true;
}

uint64_t TableFile::data_end() const {
  return static_cast<uint64_t>(header_length_) +
         static_cast<uint64_t>(record_count_) *
             static_cast<uint64_t>(record_length_);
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
  // A table that may only be read loses what the run changed in it.
  const bool lost = read_only_ && (write_count_ != 0 || marks_.changed());
  bool written = write_update();
  written = write_marks() && written;
  if (write_count_ != 0) written = rewrite_header() && written;
  const bool cut = !grown_ || cut_to_size();
  unmap();
  file_system().close(handle_);
  handle_ = -1;
  record_count_ = 0;
  write_count_ = 0;
  forget_walk();
  marks_.clear();
  return written && cut && !lost;
}

void TableFile::close() {
  if (!finish())
    raise_write_error(path_);  // raised last: the box may end the run
}

}  // namespace platform
