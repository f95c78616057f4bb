// The fixture of the table-file tests: a fresh scratch folder, paths in it,
// a small table to start from, two larger ones (one grown record by record,
// one wider than the changed records' window), and readers of the
// little-endian integers and the date bytes of a header.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Appends 5000 records of 8 bytes to a new table "grow.dbf" and closes it.
// Returns whether every append succeeded.
inline bool build_growing_table(const std::string& file) {
  std::unique_ptr<platform::TableFile> t;
  if (!platform::TableFile::create(file, {{"k", 'N', 7, 0}}, &t).ok())
    return false;
  for (uint32_t k = 1; k <= 5000; ++k) {
    if (!t->append_blank()) return false;
    char text[8];
    std::snprintf(text, sizeof text, "%7u", k);
    std::memcpy(t->record_for_update(k) + 1, text, 7);
    t->count_record_write();
  }
  t->close();
  return true;
}

// A table "wide.dbf" of 20,000 records of 1,000 bytes, more than the
// changed records' window spans: one character field, record k holding
// "<k>" at its start.
inline std::string wide_table(const std::string& file) {
  std::unique_ptr<platform::TableFile> t;
  EXPECT_TRUE(
      platform::TableFile::create(file, {{"text", 'C', 999, 0}}, &t).ok());
  std::string records(20000 * 1000, ' ');
  for (uint32_t k = 1; k <= 20000; ++k) {
    const std::string n = std::to_string(k);
    records.replace((k - 1) * 1000 + 1, n.size(), n);
  }
  EXPECT_TRUE(t->append_records(records.data(), 20000));
  t->close();
  return file;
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
