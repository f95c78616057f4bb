// The header of a table file: checking the fields of a new table and
// writing its first bytes, decoding and checking the header of an existing
// one, and rewriting the count, date and change counter.

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dbf_format.h"
#include "platform/error.h"
#include "platform/error_codes.h"
#include "platform/strings.h"
#include "platform/table_file.h"

namespace platform {
namespace {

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
      raise_error(ErrorKind::kRuntime, kFieldDefinitionCode,
                  std::string(kEmptyFieldNameText));
      return false;
    }
    if (f.name.size() > static_cast<size_t>(dbf::kMaxNameLength)) {
      raise_error(
          ErrorKind::kWarning, 0,
          field_message("Field# %d: Name too long, truncated to 10 chars",
                        number));
      f.name.resize(dbf::kMaxNameLength);
    }
    for (const FieldSpec& earlier : *out) {
      if (earlier.name == f.name) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer,
                      "Field# %d: field '%s' already available", number,
                      f.name.c_str());
        raise_error(ErrorKind::kRuntime, kFieldDefinitionCode, buffer);
        return false;
      }
    }
    if (fields[i].type == '\0' || fields[i].type == ' ') {
      raise_error(ErrorKind::kRuntime, kFieldDefinitionCode,
                  field_message("Field# %d: Empty field type", number));
      return false;
    }
    f.type = upper_ascii(std::string(1, fields[i].type))[0];
    long width = fields[i].width;
    if (f.type == 'C') width += 256L * fields[i].decimals;
    if (width < 1) {
      raise_error(ErrorKind::kRuntime, kFieldDefinitionCode,
                  field_message("Field# %d: Size must be > 0", number));
      return false;
    }
    if (f.type == 'N') {
      if (width > dbf::kMaxNumericWidth ||
          fields[i].decimals > dbf::kMaxNumericDecimals ||
          fields[i].decimals < 0) {
        raise_error(ErrorKind::kRuntime, kFieldSizeCode,
                    std::string(kNumericSizeText));
        return false;
      }
      f.decimals = fields[i].decimals;
    } else if (f.type == 'C') {
      if (width > dbf::kMaxCharacterWidth) {
        raise_error(ErrorKind::kRuntime, kFieldSizeCode,
                    std::string(kCharacterSizeText));
        return false;
      }
      f.decimals = 0;
    } else if (other_types && width <= dbf::kMaxOtherWidth &&
               fields[i].decimals >= 0 &&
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
    raise_error(ErrorKind::kRuntime, kFieldSizeCode,
                std::string(kRecordSizeText));
    return false;
  }
  return true;
}

// The bytes of a new, empty table with these (checked) fields.
std::string new_table_bytes(const std::vector<FieldSpec>& fields) {
  const int header_length =
      dbf::header_length_for(static_cast<int>(fields.size()));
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

}  // namespace

Status TableFile::decode(const std::string& path, const unsigned char* p,
                         uint64_t size, TableFile* t) {
  auto corrupt = [&path](const std::string& what) {
    return Status::Corruption(path + ": " + what);
  };
  if (size < static_cast<uint64_t>(dbf::kHeaderSize)) {
    return corrupt("file of " + std::to_string(size) +
                   " bytes is shorter than a table header");
  }
  const int header_length = get_u16(p + dbf::kHeaderLengthOffset);
  const int record_length = get_u16(p + dbf::kRecordLengthOffset);
  const uint32_t stated_count = get_u32(p + dbf::kRecordCountOffset);
  if (header_length < dbf::kHeaderSize + 1) {
    return corrupt("header length " + std::to_string(header_length) +
                   " is too short");
  }
  if (static_cast<uint64_t>(header_length) > size) {
    return corrupt("header length " + std::to_string(header_length) +
                   " beyond the file of " + std::to_string(size) + " bytes");
  }
  if (record_length == 0) return corrupt("record length 0");

  // Descriptors run to the first one that starts with 0x0D or NUL, and no
  // further than the header length leaves room for.
  const int most = (header_length - dbf::kHeaderSize) / dbf::kDescriptorSize;
  int count = 0;
  bool terminated = false;
  long width_sum = 0;
  for (; count < most; ++count) {
    const unsigned char* d =
        p + dbf::kHeaderSize + count * dbf::kDescriptorSize;
    if (d[0] == dbf::kHeaderTerminator || d[0] == 0) {
      terminated = true;
      break;
    }
    FieldSpec f;
    size_t name_length = 0;
    while (name_length < static_cast<size_t>(dbf::kNameBytes) &&
           d[name_length] != 0)
      ++name_length;
    f.name.assign(reinterpret_cast<const char*>(d), name_length);
    f.type = static_cast<char>(d[dbf::kTypeOffset]);
    // A character field keeps its width's high byte where numbers keep
    // decimals.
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
    const uint64_t next =
        static_cast<uint64_t>(dbf::kHeaderSize + most * dbf::kDescriptorSize);
    if (!terminated && next < size && p[next] != dbf::kHeaderTerminator &&
        p[next] != 0 && record_length > 1 + width_sum) {
      return corrupt("more field descriptors than the header length " +
                     std::to_string(header_length) + " holds");
    }
    return corrupt("record length " + std::to_string(record_length) +
                   " is not 1 + the sum of the field widths (" +
                   std::to_string(width_sum) + ")");
  }

  t->path_ = path;
  t->header_length_ = header_length;
  t->record_length_ = record_length;
  // A count beyond the file's end is a file cut short (a download that
  // stopped, a copy that failed): read as if whole, it would give a result
  // on part of the data that looks right. Bytes after the last record (an
  // end-of-file byte, another program's trailer) are no fault.
  const uint64_t present = (size - static_cast<uint64_t>(header_length)) /
                           static_cast<uint64_t>(record_length);
  if (stated_count > present) {
    return corrupt("header counts " + std::to_string(stated_count) +
                   " records, the file holds " + std::to_string(present) +
                   " whole records");
  }
  t->record_count_ = stated_count;
  t->header_count_ = stated_count;
  return Status::OK();
}

Status TableFile::create(const std::string& path,
                         const std::vector<FieldSpec>& fields,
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
    raise_write_error(path);
    return Status::IOError(path + ": cannot write the header");
  }
  return adopt(path, handle, false, out);
}

bool TableFile::rewrite_header() {
  // The header as the file holds it (the mapping reads what was written).
  // Only the bytes that change are written: the date, the change counter,
  // and the record count when the table's count is not the one the file's
  // header holds. A table whose records the run never adds or removes (an
  // input table) so keeps whatever count another program writes meanwhile.
  std::array<unsigned char, dbf::kHeaderSize> header;
  std::memcpy(header.data(), map_, header.size());
  unsigned char* p = header.data();
  put_today(p + dbf::kDateOffset);
  put_u32(p + dbf::kRecordCountOffset, record_count_);
  int counter = (p[dbf::kChangeCounterOffset] + write_count_) % 256;
  if (counter <= write_count_) counter += 2;
  p[dbf::kChangeCounterOffset] = static_cast<unsigned char>(counter);
  if (read_only_) {
    write_count_ = 0;
    return true;
  }
  const bool count_changed = record_count_ != header_count_;
  // Bytes 1-3 (the date), with 4-7 (the count) when it changed, then 31.
  const int first_end =
      count_changed ? dbf::kRecordCountOffset + 4 : dbf::kRecordCountOffset;
  const auto* bytes = reinterpret_cast<const char*>(p);
  if (!write_bytes(dbf::kDateOffset, bytes + dbf::kDateOffset,
                   static_cast<uint64_t>(first_end - dbf::kDateOffset)) ||
      !write_bytes(dbf::kChangeCounterOffset, bytes + dbf::kChangeCounterOffset,
                   1))
    return false;
  // Counted writes are cleared only once the header counts them, so that a
  // header that could not be written is tried again at close.
  header_count_ = record_count_;
  write_count_ = 0;
  return true;
}

}  // namespace platform
