// A DBF table writer of the tools' own, TableWriter: the generator's tables
// and the benchmarks' are written with it rather than through the table
// layer. It fills records in a large buffer and writes them in blocks, which
// makes millions of records in a few seconds. It uses the layout of
// platform/dbf_format.h and ends each file with the end-of-file byte, as the
// programs that export such tables do.
//
// A TableWriter owns its open file from construction until `finish`, which
// says whether every write went through (false also for a file that could not
// be opened). One destroyed unfinished closes its file as it stands, without
// the records still buffered and without its record count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbf_format.h"

namespace tools {

// Writes a table record by record into a large buffer, in blocks; the record
// count goes into the header when the table is finished. Field names are
// written as given. The header carries `date` when given, else today's date.
// Also used by the benchmarks that need tables of their own.
class TableWriter {
 public:
  struct Field {
    const char* name;
    char type;  // 'C' or 'N'
    int width;
    int decimals = 0;  // 'N' only
  };

  TableWriter(const std::filesystem::path& path, std::vector<Field> fields,
              const std::tm* date = nullptr)
      : fields_(std::move(fields)) {
    record_length_ = 1;
    for (const Field& f : fields_) {
      offsets_.push_back(record_length_);
      record_length_ += f.width;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return;
    const int header_length =
        platform::dbf::header_length_for(static_cast<int>(fields_.size()));
    std::vector<unsigned char> header(static_cast<size_t>(header_length), 0);
    header[platform::dbf::kVersionOffset] = platform::dbf::kVersion;
    if (date == nullptr) {
      const std::time_t now = std::time(nullptr);
      date = std::localtime(&now);
    }
    header[platform::dbf::kDateOffset] =
        static_cast<unsigned char>(date->tm_year);
    header[platform::dbf::kDateOffset + 1] =
        static_cast<unsigned char>(date->tm_mon + 1);
    header[platform::dbf::kDateOffset + 2] =
        static_cast<unsigned char>(date->tm_mday);
    put16(&header[platform::dbf::kHeaderLengthOffset], header_length);
    put16(&header[platform::dbf::kRecordLengthOffset], record_length_);
    for (size_t i = 0; i < fields_.size(); ++i) {
      unsigned char* d = &header[platform::dbf::kHeaderSize +
                                 platform::dbf::kDescriptorSize * i];
      std::memcpy(d + platform::dbf::kNameOffset, fields_[i].name,
                  std::min<size_t>(std::strlen(fields_[i].name),
                                   platform::dbf::kMaxNameLength));
      d[platform::dbf::kTypeOffset] =
          static_cast<unsigned char>(fields_[i].type);
      d[platform::dbf::kWidthOffset] =
          static_cast<unsigned char>(fields_[i].width % 256);
      d[platform::dbf::kDecimalsOffset] = static_cast<unsigned char>(
          fields_[i].type == 'C' ? fields_[i].width / 256
                                 : fields_[i].decimals);
    }
    header.back() = platform::dbf::kHeaderTerminator;
    ok_ = std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    buffer_.reserve(kBlock + static_cast<size_t>(record_length_));
  }
  ~TableWriter() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Starts a blank record, not marked for deletion.
  void begin_record() {
    if (buffer_.size() >= kBlock) flush();
    record_ = buffer_.size();
    buffer_.resize(record_ + static_cast<size_t>(record_length_), ' ');
    buffer_[record_] = platform::dbf::kNotDeleted;
    ++records_;
  }
  // Text left-aligned, cut to the field's width.
  void text(int field, std::string_view value) {
    const size_t n =
        std::min(value.size(), static_cast<size_t>(fields_[field].width));
    std::memcpy(&buffer_[record_ + static_cast<size_t>(offsets_[field])],
                value.data(), n);
  }
  // A whole number right-aligned; it must fit the field.
  void number(int field, int64_t value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value)
                                  : static_cast<uint64_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[n++] = '-';
    const int width = fields_[field].width;
    char* end =
        &buffer_[record_ + static_cast<size_t>(offsets_[field] + width)];
    for (int i = 0; i < n && i < width; ++i) *(end - 1 - i) = digits[i];
  }

  // Writes what is left, the end-of-file byte and the record count. False
  // when any write failed.
  bool finish() {
    if (file_ == nullptr) return false;
    flush();
    const unsigned char eof = platform::dbf::kEndOfFile;
    ok_ = ok_ && std::fwrite(&eof, 1, 1, file_) == 1;
    unsigned char count[4];
    for (int i = 0; i < 4; ++i)
      count[i] = static_cast<unsigned char>(records_ >> (8 * i));
    ok_ = ok_ &&
          std::fseek(file_, platform::dbf::kRecordCountOffset, SEEK_SET) == 0 &&
          std::fwrite(count, 1, 4, file_) == 4;
    ok_ = std::fclose(file_) == 0 && ok_;
    file_ = nullptr;
    return ok_;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 22;

  static void put16(unsigned char* at, int value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
  }
  void flush() {
    if (file_ != nullptr && !buffer_.empty()) {
      ok_ = ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) ==
                       buffer_.size();
    }
    buffer_.clear();
  }

  std::vector<Field> fields_;
  std::vector<int> offsets_;
  int record_length_ = 0;
  std::FILE* file_ = nullptr;
  bool ok_ = false;
  std::string buffer_;
  size_t record_ = 0;
  uint32_t records_ = 0;
};

}  // namespace tools
