#include "platform/changed_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

// A file of `count` records of `length` bytes in memory, each record k
// filled with a letter of its own; and the writes that reach it.
struct File {
  File(uint32_t count, int record_length)
      : length(static_cast<size_t>(record_length)), bytes(count * length, ' ') {
    for (uint32_t k = 1; k <= count; ++k) {
      std::fill_n(bytes.begin() + (k - 1) * length, length,
                  static_cast<char>('a' + k % 26));
      bytes[(k - 1) * length] = ' ';
    }
  }
  ChangedRecords::Writer writer(uint64_t room = UINT64_MAX) {
    return [this, room](uint32_t k, const char* from, uint64_t n) mutable {
      ++writes;
      const uint64_t done = std::min(n, room);
      room -= done;
      const size_t at = (k - 1) * length;
      if (bytes.size() < at + done) bytes.resize(at + done, '\0');
      std::copy_n(from, done, bytes.begin() + static_cast<long>(at));
      return done;
    };
  }
  const char* record(uint32_t k) const {
    return bytes.data() + (k - 1) * length;
  }
  size_t length;
  std::string bytes;
  int writes = 0;
};

// Record k as changed: its number in its second byte on.
std::string changed(uint32_t k, size_t length) {
  std::string r(length, '-');
  std::string n = std::to_string(k);
  std::copy(n.begin(), n.end(), r.begin() + 1);
  r[0] = ' ';
  return r;
}

// Changes records in many orders, in a table larger than the window and in
// one that fits it: every record reads as changed at once, and the file
// ends up holding each change, and the others as they were, whatever the
// order and however often the window moved.
TEST(ChangedRecordsTest, RecordsChangedInAnyOrderReachTheFile) {
  struct Case {
    const char* order;
    uint32_t records;
    int length;
  };
  const Case cases[] = {
      {"forward", 20000, 1000},  {"backward", 20000, 1000},
      {"shuffled", 20000, 1000}, {"from both ends", 20000, 1000},
      {"backward", 3000, 100},   {"shuffled", 3000, 100},
      {"every 7th", 20000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.order) + ", " + std::to_string(c.records) +
                 " records");
    File file(c.records, c.length);
    const std::string before = file.bytes;
    std::vector<uint32_t> order(c.records);
    std::iota(order.begin(), order.end(), 1u);
    const std::string name = c.order;
    if (name == "backward") std::reverse(order.begin(), order.end());
    if (name == "shuffled")
      std::shuffle(order.begin(), order.end(), std::mt19937(7));
    if (name == "from both ends") {
      for (size_t i = 0; i < order.size(); ++i)
        order[i] = i % 2 == 0 ? static_cast<uint32_t>(i / 2 + 1)
                              : c.records - static_cast<uint32_t>(i / 2);
    }
    if (name == "every 7th") {
      order.clear();
      for (uint32_t k = c.records; k >= 7; k -= 7) order.push_back(k);
    }
    ChangedRecords records;
    records.set_record_length(c.length);
    const auto length = static_cast<size_t>(c.length);
    uint32_t lost = 0;
    for (uint32_t k : order) {
      if (!records.fits(k)) {
        ASSERT_TRUE(
            records.write_back(file.bytes.data(), file.writer(), &lost));
      }
      const std::string want = changed(k, length);
      char* r = records.join(k, file.record(k), true);
      std::copy(want.begin() + 1, want.end(), r + 1);
      ASSERT_EQ(std::string(records.find(k), length), want);
    }
    ASSERT_TRUE(records.write_back(file.bytes.data(), file.writer(), &lost));
    EXPECT_EQ(lost, 0u);
    std::vector<bool> is_changed(c.records + 1, false);
    for (uint32_t k : order) is_changed[k] = true;
    for (uint32_t k = 1; k <= c.records; ++k) {
      const std::string got(file.record(k), length);
      if (is_changed[k]) {
        ASSERT_EQ(got, changed(k, length)) << "record " << k;
      } else {
        ASSERT_EQ(got, before.substr((k - 1) * length, length))
            << "record " << k;
      }
    }
  }
}

// The buffer takes what the window holds, not its limit: a record or two
// of a small table take a few kilobytes (or one record); a window that
// grows takes at most twice what it spans, and never more than the limit
// of 16 MiB.
TEST(ChangedRecordsTest, BufferGrowsWithTheWindowItHolds) {
  struct Case {
    int length;
    std::vector<uint32_t> joined;
    uint64_t most;  // bytes
  };
  const Case cases[] = {
      {10, {1}, 4 << 10},
      {1000, {3}, 4 << 10},
      {1000, {3, 1}, 4 << 10},
      {1000, {10, 1}, 20000},
      {100, {500, 400, 300, 200, 100}, 2 * 401 * 100},
      {1000, {1, 16000}, 16 << 20},
      {4000, {1, 2000}, 16 << 20},
  };
  for (const Case& c : cases) {
    ChangedRecords records;
    records.set_record_length(c.length);
    const std::string bytes(static_cast<size_t>(c.length), ' ');
    for (uint32_t k : c.joined) {
      ASSERT_TRUE(records.fits(k));
      records.join(k, bytes.data(), true);
    }
    EXPECT_LE(records.buffer_bytes(), c.most)
        << c.length << "-byte records, last " << c.joined.back();
  }
}

// A write-back that stops short says which new record was the first not to
// reach the file whole; records the file held before never count as lost.
TEST(ChangedRecordsTest, WriteBackThatStopsShortNamesTheFirstNewRecordLost) {
  struct Case {
    uint64_t room;  // bytes the file takes
    uint32_t lost;  // the first new record lost, 0 for none
  };
  // Records 1 and 2 are the file's, changed; 3 to 6 are new; 10 bytes each.
  const Case cases[] = {{60, 0}, {59, 6}, {25, 3}, {0, 3}, {31, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("room for " + std::to_string(c.room) + " bytes");
    File file(2, 10);
    ChangedRecords records;
    records.set_record_length(10);
    for (uint32_t k = 1; k <= 6; ++k) {
      const std::string bytes = changed(k, 10);
      records.join(k, k <= 2 ? file.record(k) : bytes.c_str(), k <= 2);
    }
    uint32_t lost = 99;
    EXPECT_EQ(records.write_back(file.bytes.data(), file.writer(c.room), &lost),
              c.lost == 0);
    EXPECT_EQ(lost, c.lost);
    EXPECT_TRUE(records.empty());
  }
}

}  // namespace
}  // namespace platform
