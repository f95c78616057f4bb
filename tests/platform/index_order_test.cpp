// The index order and seeks checked against a plain reference on keys made
// to defeat short cuts: long shared beginnings, many equal keys, bytes above
// 127, lengths around multiples of 8, and enough keys for the bucket sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/index.h"

namespace platform {
namespace {

// Record numbers ordered by `less` on their 0-based key numbers, ties in
// record order; unique keeps the first of each run of equal keys.
template <typename Less>
std::vector<uint32_t> reference_order(size_t n, bool unique, Less less) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 1u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return less(a - 1, b - 1); });
  if (!unique) return order;
  std::vector<uint32_t> firsts;
  for (uint32_t recno : order) {
    if (firsts.empty() || less(firsts.back() - 1, recno - 1))
      firsts.push_back(recno);
  }
  return firsts;
}

TEST(IndexOrderTest, CharacterKeysMatchAPlainStableSort) {
  std::mt19937 rng(5);
  for (int length : {1, 7, 8, 9, 16, 23, 40}) {
    for (size_t n : {size_t{5}, size_t{300}, size_t{5000}}) {
      SCOPED_TRACE("length " + std::to_string(length) + ", " +
                   std::to_string(n) + " keys");
      // Keys from few distinct pieces, so that long beginnings and whole
      // keys repeat; the last byte may be above 127.
      const std::string alphabet = "AB \xe9";
      std::vector<char> keys(n * static_cast<size_t>(length));
      for (size_t k = 0; k < n; ++k) {
        char* key = keys.data() + k * static_cast<size_t>(length);
        std::memset(key, 'C', static_cast<size_t>(length));
        for (int i = length / 2; i < length; ++i)
          key[i] = alphabet[rng() % (i + 1 == length ? 4 : 2)];
      }
      auto less = [&](size_t a, size_t b) {
        return std::memcmp(keys.data() + a * length, keys.data() + b * length,
                           length) < 0;
      };
      for (bool unique : {false, true}) {
        auto index = Index::character("k", "t", unique, length,
                                      static_cast<uint32_t>(n), keys);
        ASSERT_EQ(index->records(), reference_order(n, unique, less))
            << "unique " << unique;
        // Every record stands at the entry of its key.
        for (uint32_t recno = 1; recno <= n; ++recno) {
          uint32_t pos = index->position(recno);
          ASSERT_LT(pos, index->size());
          ASSERT_EQ(std::memcmp(keys.data() + (index->record(pos) - 1) * length,
                                keys.data() + (recno - 1) * length, length),
                    0);
        }
        // A seek of any beginning of any key finds its first entry.
        for (int probe = 0; probe < 50; ++probe) {
          const size_t k = rng() % n;
          const size_t m = rng() % (static_cast<size_t>(length) + 2);
          std::string text(keys.data() + k * length,
                           std::min<size_t>(m, length));
          if (m > static_cast<size_t>(length)) text += "Z";
          if (probe % 5 == 0 && !text.empty())
            text.back() = 'Z';  // likely no match
          const size_t cut = std::min(text.size(), static_cast<size_t>(length));
          uint32_t expected = Index::kNone;
          for (uint32_t pos = 0; pos < index->size(); ++pos) {
            if (std::memcmp(keys.data() + (index->record(pos) - 1) * length,
                            text.data(), cut) == 0) {
              expected = pos;
              break;
            }
          }
          ASSERT_EQ(index->seek_text(text), expected)
              << "seeking '" << text << "'";
        }
      }
    }
  }
}

TEST(IndexOrderTest, KeysOfLengthZeroAreAllEqual) {
  for (bool unique : {false, true}) {
    auto index = Index::character("k", "t", unique, 0, 4, {});
    EXPECT_EQ(index->records(), (unique ? std::vector<uint32_t>{1}
                                        : std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(index->position(4), unique ? 0u : 3u);
    EXPECT_EQ(index->seek_text("a"), Index::kNone);
  }
}

TEST(IndexOrderTest, NumericKeysMatchAPlainStableSort) {
  std::mt19937 rng(9);
  const double specials[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e300,
                             -1e300,
                             0.04,
                             -0.04};
  std::vector<double> keys;
  for (double v : specials) keys.push_back(v);
  std::uniform_int_distribution<int> small(-300, 300);
  for (int i = 0; i < 5000; ++i) keys.push_back(small(rng) / 10.0);
  std::vector<double> rounded;
  for (double v : keys)
    rounded.push_back(std::isnan(v) ? 0.0 : std::round(v * 10.0));
  auto less = [&](size_t a, size_t b) { return rounded[a] < rounded[b]; };
  for (bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique" : "all");
    auto index = Index::numeric("k", "t", unique, 1, keys);
    ASSERT_EQ(index->records(), reference_order(keys.size(), unique, less));
    for (int v = -31; v <= 31; ++v) {
      uint32_t expected = Index::kNone;
      for (uint32_t pos = 0; pos < index->size(); ++pos) {
        if (rounded[index->record(pos) - 1] == v) {
          expected = pos;
          break;
        }
      }
      ASSERT_EQ(index->seek_number(v / 10.0), expected) << v;
    }
  }
}

}  // namespace
}  // namespace platform
