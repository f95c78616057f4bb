// The fixture of the table-file tests: a fresh scratch folder, paths in it,
// a small table to start from, and readers of the little-endian integers and
// the date bytes of a header.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/table_file.h"
#include "support/scratch_dir.h"

namespace testing_support {

inline int u8(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}
inline int u16(const std::string& bytes, size_t at) {
  return u8(bytes, at) | u8(bytes, at + 1) << 8;
}
inline uint32_t u32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(u16(bytes, at)) |
         static_cast<uint32_t>(u16(bytes, at + 2)) << 16;
}

// The date bytes a header written today carries.
inline std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<char>(local.tm_year), static_cast<char>(local.tm_mon + 1),
          static_cast<char>(local.tm_mday)};
}

class TableFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return (dir_.path() / name).string();
  }

  // A table "t.dbf" with NAME C5 and N N4.1, holding these rows.
  std::string small_table(const std::vector<std::string>& rows) {
    std::unique_ptr<platform::TableFile> t;
    EXPECT_TRUE(platform::TableFile::create(
                    path("t.dbf"), {{"name", 'C', 5, 0}, {"n", 'N', 4, 1}}, &t)
                    .ok());
    for (const std::string& row : rows) {
      t->append_blank();
      t->write_record(t->record_count(), row.c_str());
    }
    t->close();
    return path("t.dbf");
  }

  ScratchDir dir_;
};

}  // namespace testing_support
