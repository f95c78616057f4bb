#include "platform/index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace platform {
namespace {

std::unique_ptr<Index> text_index(const std::vector<std::string>& keys,
                                  bool unique) {
  int length = keys.empty() ? 1 : static_cast<int>(keys[0].size());
  std::vector<char> bytes;
  for (const std::string& k : keys)
    bytes.insert(bytes.end(), k.begin(), k.end());
  return Index::character("k", "t", unique, length,
                          static_cast<uint32_t>(keys.size()), std::move(bytes));
}

// The record at position `pos` of the index; 0 for kNone (no match).
uint32_t found_record(const Index& index, uint32_t pos) {
  return pos == Index::kNone ? 0 : index.record(pos);
}

TEST(IndexTest, OrdersByUnsignedBytesThenRecordNumber) {
  // Keys longer than 8 bytes differ only after the 8th byte too.
  auto index = text_index({"bbbbbbbbb2", "aaaaaaaaa1", "\xe9zzzzzzzz0",
                           "bbbbbbbbb1", "aaaaaaaaa1", "bbbbbbbbb1"},
                          false);
  EXPECT_EQ(index->records(), (std::vector<uint32_t>{2, 5, 4, 6, 1, 3}));
  EXPECT_EQ(index->position(6), 3u);
  EXPECT_EQ(index->position(7), Index::kNone);
}

TEST(IndexTest, UniqueShowsTheLowestRecordOfEachKey) {
  auto index = text_index({"b", "a", "b", "c", "a"}, true);
  EXPECT_EQ(index->records(), (std::vector<uint32_t>{2, 1, 4}));
  // A hidden record stands at its key's entry, so the next entry is the next
  // key.
  EXPECT_EQ(index->position(5), 0u);
  EXPECT_EQ(index->position(3), 1u);
}

TEST(IndexTest, SeeksTextOverTheShorterLength) {
  auto index = text_index(
      {"PARIS, FR ", "PARISH, X ", "PAR    , Y", "ROME, IT  "}, false);
  struct Case {
    std::string sought;
    uint32_t recno;  // 0: no match
  };
  const Case cases[] = {
      {"PARIS", 1},
      {"PARIS,", 1},
      {"PARISH", 2},
      {"PAR ", 3},
      {"PAR", 3},
      {"ROME, IT", 4},
      {"ROME, IT  and more", 4},
      {"ROMA", 0},
      {"", 3},
      {"ZZZ", 0},
      {"A", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sought);
    EXPECT_EQ(found_record(*index, index->seek_text(c.sought)), c.recno);
  }
  EXPECT_EQ(index->seek_number(1.0), Index::kNone);  // a number in a text index
}

TEST(IndexTest, NumericKeysAreEqualWithinHalfAUnit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto index = Index::numeric("-n", "t", false, 1,
                              {-3.0, -1.04, -1.0, -2.5, -1.06, nan, -2.56});
  // -1.04 and -1.0 round to the same key; -1.06 is its own; NaN counts 0.
  EXPECT_EQ(index->records(), (std::vector<uint32_t>{1, 7, 4, 5, 2, 3, 6}));
  struct Case {
    double sought;
    uint32_t recno;
  };
  const Case cases[] = {{-1.0, 2}, {-1.04, 2}, {-0.96, 2}, {-1.1, 5}, {-2.5, 4},
                        {-2.0, 0}, {0.0, 6},   {5.0, 0},   {nan, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sought);
    EXPECT_EQ(found_record(*index, index->seek_number(c.sought)), c.recno);
  }
  EXPECT_EQ(index->seek_text("1"), Index::kNone);
}

TEST(IndexTest, FileRecordsKeyTypeUniqueAndTable) {
  auto index = Index::numeric(" -desc", "ucities", true, 0, {2.0, 1.0, 2.0});
  std::string file = index->serialize();
  EXPECT_EQ(file.substr(0, 8), "CARTIDX1");
  EXPECT_EQ(file[8], 'N');
  EXPECT_EQ(file[9], 1);
  EXPECT_NE(file.find(" -desc"), std::string::npos);
  EXPECT_NE(file.find("ucities"), std::string::npos);
  // Two entries, records 2 and 1, at the end.
  EXPECT_EQ(file.substr(file.size() - 12),
            std::string("\x02\0\0\0\x02\0\0\0\x01\0\0\0", 12));
}

}  // namespace
}  // namespace platform
