#include "platform/table_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dbf_format.h"
#include "platform/error.h"
#include "platform/error_codes.h"
#include "platform/parallel.h"
#include "platform/record_scan.h"
#include "platform/strings.h"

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

uint32_t get_u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int get_u16(const unsigned char* p) { return p[0] | p[1] << 8; }

void put_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_u16(unsigned char* p, int v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// Today's local date in the three header bytes: year - 1900, month, day.
void put_today(unsigned char* p) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  p[0] = static_cast<unsigned char>(local.tm_year & 0xFF);
  p[1] = static_cast<unsigned char>(local.tm_mon + 1);
  p[2] = static_cast<unsigned char>(local.tm_mday);
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string field_message(const char* pattern, int number) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, pattern, number);
  return buffer;
}

// Checks a field list the way creation does; raises the first failure and
// returns false. On success `out` holds the fields as they will be stored.
// With `other_types`, a type other than character and numeric (a date, a
// logical, a memo pointer in a table another program wrote) is kept as it
// stands, width and decimals too, so that such a table can be copied.
bool check_fields(const std::vector<FieldSpec>& fields, bool other_types,
                  std::vector<FieldSpec>* out) {
  out->clear();
  long record_length = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    FieldSpec f;
    f.name = upper_ascii(alltrim(fields[i].name));
    if (f.name.empty()) {
      raise_error(ErrorKind::kRuntime, kFieldDefinitionCode, std::string(kEmptyFieldNameText));
      return false;
    }
    if (f.name.size() > static_cast<size_t>(dbf::kMaxNameLength)) {
      raise_error(ErrorKind::kWarning, 0,
                  field_message("Field# %d: Name too long, truncated to 10 chars", number));
      f.name.resize(dbf::kMaxNameLength);
    }
    for (const FieldSpec& earlier : *out) {
      if (earlier.name == f.name) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "Field# %d: field '%s' already available", number,
                      f.name.c_str());
        raise_error(ErrorKind::kRuntime, kFieldDefinitionCode, buffer);
        return false;
      }
    }
    if (fields[i].type == '\0' || fields[i].type == ' ') {
      raise_error(ErrorKind::kRuntime, kFieldDefinitionCode, field_message("Field# %d: Empty field type", number));
      return false;
    }
    f.type = upper_ascii(std::string(1, fields[i].type))[0];
    long width = fields[i].width;
    if (f.type == 'C') width += 256L * fields[i].decimals;
    if (width < 1) {
      raise_error(ErrorKind::kRuntime, kFieldDefinitionCode, field_message("Field# %d: Size must be > 0", number));
      return false;
    }
    if (f.type == 'N') {
      if (width > dbf::kMaxNumericWidth || fields[i].decimals > dbf::kMaxNumericDecimals ||
          fields[i].decimals < 0) {
        raise_error(ErrorKind::kRuntime, kFieldSizeCode, std::string(kNumericSizeText));
        return false;
      }
      f.decimals = fields[i].decimals;
    } else if (f.type == 'C') {
      if (width > dbf::kMaxCharacterWidth) {
        raise_error(ErrorKind::kRuntime, kFieldSizeCode, std::string(kCharacterSizeText));
        return false;
      }
      f.decimals = 0;
    } else if (other_types && width <= dbf::kMaxOtherWidth && fields[i].decimals >= 0 &&
               fields[i].decimals <= dbf::kMaxOtherWidth) {
      f.decimals = fields[i].decimals;
    } else {
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, "unknown field type '%c'", f.type);
      raise_error(ErrorKind::kRuntime, kUnknownTypeCode, buffer);
      return false;
    }
    f.width = static_cast<int>(width);
    record_length += width;
    out->push_back(f);
  }
  if (record_length > dbf::kMaxRecordLength) {
    raise_error(ErrorKind::kRuntime, kFieldSizeCode, std::string(kRecordSizeText));
    return false;
  }
  return true;
}

// The bytes of a new, empty table with these (checked) fields.
std::string new_table_bytes(const std::vector<FieldSpec>& fields) {
  const int header_length = dbf::header_length_for(static_cast<int>(fields.size()));
  std::string bytes(static_cast<size_t>(header_length), '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  int record_length = 1;
  for (const FieldSpec& f : fields) record_length += f.width;
  p[dbf::kVersionOffset] = dbf::kVersion;
  put_today(p + dbf::kDateOffset);
  put_u32(p + dbf::kRecordCountOffset, 0);
  put_u16(p + dbf::kHeaderLengthOffset, header_length);
  put_u16(p + dbf::kRecordLengthOffset, record_length);
  p[dbf::kChangeCounterOffset] = dbf::kNewChangeCounter;
  unsigned char* d = p + dbf::kHeaderSize;
  for (const FieldSpec& f : fields) {
    std::memcpy(d + dbf::kNameOffset, f.name.data(), f.name.size());
    d[dbf::kTypeOffset] = static_cast<unsigned char>(f.type);
    if (f.type == 'C') {
      d[dbf::kWidthOffset] = static_cast<unsigned char>(f.width % 256);
      d[dbf::kDecimalsOffset] = static_cast<unsigned char>(f.width / 256);
    } else {
      d[dbf::kWidthOffset] = static_cast<unsigned char>(f.width);
      d[dbf::kDecimalsOffset] = static_cast<unsigned char>(f.decimals);
    }
    d += dbf::kDescriptorSize;
  }
  *d = dbf::kHeaderTerminator;
  return bytes;
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

// Closing during the unwinding of an ended run shows no error box: what
// could be written is written, and the rest is passed over.
TableFile::~TableFile() { finish(); }

Status TableFile::decode(const std::string& path, const unsigned char* p, uint64_t size,
                         TableFile* t) {
  auto corrupt = [&path](const std::string& what) { return Status::Corruption(path + ": " + what); };
  if (size < static_cast<uint64_t>(dbf::kHeaderSize)) {
    return corrupt("file of " + std::to_string(size) + " bytes is shorter than a table header");
  }
  const int header_length = get_u16(p + dbf::kHeaderLengthOffset);
  const int record_length = get_u16(p + dbf::kRecordLengthOffset);
  const uint32_t stated_count = get_u32(p + dbf::kRecordCountOffset);
  if (header_length < dbf::kHeaderSize + 1) {
    return corrupt("header length " + std::to_string(header_length) + " is too short");
  }
  if (static_cast<uint64_t>(header_length) > size) {
    return corrupt("header length " + std::to_string(header_length) + " beyond the file of " +
                   std::to_string(size) + " bytes");
  }
  if (record_length == 0) return corrupt("record length 0");

  // Descriptors run to the first one that starts with 0x0D or NUL, and no
  // further than the header length leaves room for.
  const int most = (header_length - dbf::kHeaderSize) / dbf::kDescriptorSize;
  int count = 0;
  bool terminated = false;
  long width_sum = 0;
  for (; count < most; ++count) {
    const unsigned char* d = p + dbf::kHeaderSize + count * dbf::kDescriptorSize;
    if (d[0] == dbf::kHeaderTerminator || d[0] == 0) {
      terminated = true;
      break;
    }
    FieldSpec f;
    size_t name_length = 0;
    while (name_length < static_cast<size_t>(dbf::kNameBytes) && d[name_length] != 0) ++name_length;
    f.name.assign(reinterpret_cast<const char*>(d), name_length);
    f.type = static_cast<char>(d[dbf::kTypeOffset]);
    // A character field keeps its width's high byte where numbers keep decimals.
    if (f.type == 'C') {
      f.width = d[dbf::kWidthOffset] + 256 * d[dbf::kDecimalsOffset];
    } else {
      f.width = d[dbf::kWidthOffset];
      f.decimals = d[dbf::kDecimalsOffset];
    }
    if (f.width == 0) return corrupt("field " + f.name + " has width 0");
    t->offsets_.push_back(static_cast<int>(1 + width_sum));
    width_sum += f.width;
    t->fields_.push_back(std::move(f));
  }
  if (record_length != 1 + width_sum) {
    // No terminator where the header length ends the descriptors, and the
    // record length counts more fields: the descriptors run on past the header.
    const uint64_t next = static_cast<uint64_t>(dbf::kHeaderSize + most * dbf::kDescriptorSize);
    if (!terminated && next < size && p[next] != dbf::kHeaderTerminator && p[next] != 0 &&
        record_length > 1 + width_sum) {
      return corrupt("more field descriptors than the header length " +
                     std::to_string(header_length) + " holds");
    }
    return corrupt("record length " + std::to_string(record_length) +
                   " is not 1 + the sum of the field widths (" + std::to_string(width_sum) + ")");
  }

  t->path_ = path;
  t->header_length_ = header_length;
  t->record_length_ = record_length;
  // A count beyond the file's end: only the whole records present count.
  const uint64_t present = (size - static_cast<uint64_t>(header_length)) /
                           static_cast<uint64_t>(record_length);
  t->record_count_ = stated_count <= present ? stated_count : static_cast<uint32_t>(present);
  return Status::OK();
}

Status TableFile::open(const std::string& path, std::unique_ptr<TableFile>* out) {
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
  Status s = decode(path, table->map_, size, table.get());
  if (!s.ok()) {
    table->unmap();
    fs.close(handle);
    table->handle_ = -1;
    return s;
  }
  table->blank_.assign(static_cast<size_t>(table->record_length_), ' ');
  table->walk_stride_ = static_cast<uint32_t>(
      std::max<uint64_t>(kWalkStep / static_cast<uint64_t>(table->record_length_), 1));
  // The deletion bytes are read when first needed (load_flags), or come
  // with the first pass that reads every record.
  *out = std::move(table);
  return Status::OK();
}

Status TableFile::create(const std::string& path, const std::vector<FieldSpec>& fields,
                         std::unique_ptr<TableFile>* out, bool other_types) {
  out->reset();
  std::vector<FieldSpec> checked;
  if (!check_fields(fields, other_types, &checked)) {
    return Status::InvalidArgument(path + ": " + last_error().description);
  }
  const std::string bytes = new_table_bytes(checked);
  const int handle = fcreate(path);
  if (handle < 0) return Status::IOError(path + ": cannot create");
  FileSystem& fs = file_system();
  const auto length = static_cast<long>(bytes.size());
  if (fs.write(handle, bytes.data(), length) != length) {
    fs.close(handle);
    raise_write_error();
    return Status::IOError(path + ": cannot write the header");
  }
  return adopt(path, handle, false, out);
}

const char* TableFile::record(uint32_t k) const {
  if (k < 1 || k > record_count_ || map_ == nullptr) return blank_.data();
  return reinterpret_cast<const char*>(map_) + header_length_ +
         static_cast<uint64_t>(k - 1) * static_cast<uint64_t>(record_length_);
}

std::string_view TableFile::field_text(uint32_t k, int pos) const {
  if (pos < 0 || pos >= static_cast<int>(fields_.size())) return {};
  return std::string_view(record(k) + offsets_[pos], static_cast<size_t>(fields_[pos].width));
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

void TableFile::count_record_write() { write_count_ = write_count_ >= 255 ? 2 : write_count_ + 1; }

void TableFile::write_record(uint32_t k, const char* bytes) {
  if (k < 1 || k > record_count_) return;
  char* target = record_for_update(k);
  if (target != bytes) std::memmove(target, bytes, static_cast<size_t>(record_length_));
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
  run_ranges(flags_.size(), records_per_range(*this), [&](size_t begin, size_t end) {
    bool stored = false;
    for (size_t i = begin; i < end; ++i) {
      // Only bytes that differ are stored: a page whose marks came back to
      // what the file holds is never written.
      if (flags_[i] != file_flags_[i]) {
        base[i * length] = static_cast<unsigned char>(flags_[i]);
        file_flags_[i] = flags_[i];
        stored = true;
      }
    }
    if (stored) {
      release_records(static_cast<uint32_t>(begin + 1), static_cast<uint32_t>(end + 1));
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
  const uint64_t record = next <= header ? 1 : (next - header + length - 1) / length + 1;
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
  uint64_t grown = std::max(size, map_size_ + std::max(map_size_ / 4, kMinGrowth));
  if (!fs.reserve(handle_, grown)) {
    grown = size;
    if (!fs.reserve(handle_, grown)) return false;
  }
  char* map = fs.remap(handle_, reinterpret_cast<char*>(map_), map_size_, grown);
  if (map == nullptr) {
    // Leave the file as long as it was; the records are untouched either way.
    fs.truncate(handle_, map_size_);
    return false;
  }
  map_ = reinterpret_cast<unsigned char*>(map);
  map_size_ = grown;
  return true;
}

bool TableFile::append_blank() {
  if (map_ == nullptr) return false;
  const uint64_t end = static_cast<uint64_t>(header_length_) +
                       static_cast<uint64_t>(record_count_) * static_cast<uint64_t>(record_length_);
  if (record_count_ == UINT32_MAX || !reserve(end + static_cast<uint64_t>(record_length_))) {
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
         static_cast<uint64_t>(record_count_) * static_cast<uint64_t>(record_length_);
}

bool TableFile::cut_to_size() {
  const uint64_t end = data_end();
  if (end == map_size_) return true;
  FileSystem& fs = file_system();
  char* map = fs.remap(handle_, reinterpret_cast<char*>(map_), map_size_, end);
  if (map == nullptr) return false;
  map_ = reinterpret_cast<unsigned char*>(map);
  map_size_ = end;
  if (!fs.truncate(handle_, end)) return false;
  file_size_ = end;
  grown_ = false;
  return true;
}

void TableFile::rewrite_header() {
  put_today(map_ + dbf::kDateOffset);
  put_u32(map_ + dbf::kRecordCountOffset, record_count_);
  int counter = (map_[dbf::kChangeCounterOffset] + write_count_) % 256;
  if (counter <= write_count_) counter += 2;
  map_[dbf::kChangeCounterOffset] = static_cast<unsigned char>(counter);
  write_count_ = 0;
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
  if (!cut_to_size()) return Status::IOError(path_ + ": cannot cut the packed file");
  return Status::OK();
}

void TableFile::unmap() {
  if (map_ != nullptr) file_system().unmap(reinterpret_cast<char*>(map_), map_size_);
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
