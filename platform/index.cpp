#include "platform/index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// The file form starts with these 8 bytes.
constexpr char kMagic[8] = {'C', 'A', 'R', 'T', 'I', 'D', 'X', '1'};
// Decimals beyond this add nothing a double can hold.
constexpr int kMaxDecimals = 18;

double power_of_ten(int n) {
  double p = 1.0;
  for (int i = 0; i < n; ++i) p *= 10.0;
  return p;
}

// The first 8 key bytes as one big-endian number, so that comparing two
// prefixes compares the bytes as unsigned values.
uint64_t prefix_of(const char* key, int length) {
  uint64_t p = 0;
  for (int i = 0; i < 8; ++i) {
    p <<= 8;
    if (i < length) p |= static_cast<unsigned char>(key[i]);
  }
  return p;
}

void put_u16(std::string& out, size_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::unique_ptr<Index> Index::character(std::string key_text, std::string table, bool unique,
                                        int length, uint32_t count, std::vector<char> keys) {
  std::unique_ptr<Index> index(new Index());
  index->type_ = KeyType::kCharacter;
  index->key_text_ = std::move(key_text);
  index->table_ = std::move(table);
  index->unique_ = unique;
  index->length_ = std::max(length, 0);
  index->char_keys_ = std::move(keys);
  const size_t len = static_cast<size_t>(index->length_);
  // Never trust the caller for more keys than the array holds.
  const uint32_t n = len == 0 ? count
                              : static_cast<uint32_t>(std::min<size_t>(count, index->char_keys_.size() / len));

  // Sort (prefix, record) pairs: most comparisons end at the prefix, and
  // only ties look at the rest of the key, then at the record number.
  struct Entry {
    uint64_t prefix;
    uint32_t recno;
  };
  std::vector<Entry> entries(n);
  for (uint32_t k = 1; k <= n; ++k) entries[k - 1] = {prefix_of(index->key_bytes(k), index->length_), k};
  const Index* self = index.get();
  auto rest_compare = [self, len](uint32_t a, uint32_t b) {
    if (len <= 8) return 0;
    return std::memcmp(self->key_bytes(a) + 8, self->key_bytes(b) + 8, len - 8);
  };
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    int c = rest_compare(a.recno, b.recno);
    if (c != 0) return c < 0;
    return a.recno < b.recno;
  });

  std::vector<uint32_t> sorted(n);
  std::vector<bool> first(n);
  for (uint32_t i = 0; i < n; ++i) {
    sorted[i] = entries[i].recno;
    first[i] = i == 0 || entries[i].prefix != entries[i - 1].prefix ||
               rest_compare(entries[i].recno, entries[i - 1].recno) != 0;
  }
  index->finish(std::move(sorted), first);
  return index;
}

std::unique_ptr<Index> Index::numeric(std::string key_text, std::string table, bool unique,
                                      int decimals, std::vector<double> keys) {
  std::unique_ptr<Index> index(new Index());
  index->type_ = KeyType::kNumeric;
  index->key_text_ = std::move(key_text);
  index->table_ = std::move(table);
  index->unique_ = unique;
  index->decimals_ = std::clamp(decimals, 0, kMaxDecimals);
  index->length_ = 0;
  // Keys are kept as whole multiples of the last decimal's unit, so that
  // keys within half a unit of each other compare equal, and ties go by
  // record number.
  for (double& key : keys) key = index->scaled(key);
  index->num_keys_ = std::move(keys);
  const uint32_t n = static_cast<uint32_t>(index->num_keys_.size());

  struct Entry {
    double key;
    uint32_t recno;
  };
  std::vector<Entry> entries(n);
  for (uint32_t k = 1; k <= n; ++k) entries[k - 1] = {index->num_keys_[k - 1], k};
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.recno < b.recno;
  });
  std::vector<uint32_t> sorted(n);
  std::vector<bool> first(n);
  for (uint32_t i = 0; i < n; ++i) {
    sorted[i] = entries[i].recno;
    first[i] = i == 0 || entries[i].key != entries[i - 1].key;
  }
  index->finish(std::move(sorted), first);
  return index;
}

double Index::scaled(double value) const {
  // NaN has no place in an order; it counts as 0.
  if (std::isnan(value)) return 0.0;
  return std::round(value * power_of_ten(decimals_));
}

void Index::finish(std::vector<uint32_t> sorted, const std::vector<bool>& first_of_run) {
  const size_t n = sorted.size();
  position_.assign(n, kNone);
  if (!unique_) {
    for (size_t i = 0; i < n; ++i) position_[sorted[i] - 1] = static_cast<uint32_t>(i);
    order_ = std::move(sorted);
    return;
  }
  order_.clear();
  for (size_t i = 0; i < n; ++i) {
    if (first_of_run[i]) order_.push_back(sorted[i]);
    position_[sorted[i] - 1] = static_cast<uint32_t>(order_.size() - 1);
  }
}

uint32_t Index::position(uint32_t recno) const {
  if (recno < 1 || recno > position_.size()) return kNone;
  return position_[recno - 1];
}

bool Index::matches_text(uint32_t pos, std::string_view text) const {
  // A key of length 0 (one that could not be evaluated) matches nothing.
  if (type_ != KeyType::kCharacter || length_ == 0 || pos >= order_.size()) return false;
  size_t m = std::min(text.size(), static_cast<size_t>(length_));
  return m == 0 || std::memcmp(key_bytes(order_[pos]), text.data(), m) == 0;
}

bool Index::matches_number(uint32_t pos, double value) const {
  if (type_ != KeyType::kNumeric || pos >= order_.size() || std::isnan(value)) return false;
  double s = value * power_of_ten(decimals_);
  return std::fabs(num_keys_[order_[pos] - 1] - s) <= 0.5;
}

uint32_t Index::seek_text(std::string_view text) const {
  if (type_ != KeyType::kCharacter || length_ == 0 || order_.empty()) return kNone;
  size_t m = std::min(text.size(), static_cast<size_t>(length_));
  // The keys that begin with the text's first m bytes are adjacent; find
  // the first of them.
  auto it = std::partition_point(order_.begin(), order_.end(), [&](uint32_t recno) {
    return m > 0 && std::memcmp(key_bytes(recno), text.data(), m) < 0;
  });
  if (it == order_.end()) return kNone;
  uint32_t pos = static_cast<uint32_t>(it - order_.begin());
  return matches_text(pos, text) ? pos : kNone;
}

uint32_t Index::seek_number(double value) const {
  if (type_ != KeyType::kNumeric || order_.empty() || std::isnan(value)) return kNone;
  double s = value * power_of_ten(decimals_);
  auto it = std::partition_point(order_.begin(), order_.end(), [&](uint32_t recno) {
    return num_keys_[recno - 1] < s - 0.5;
  });
  if (it == order_.end()) return kNone;
  uint32_t pos = static_cast<uint32_t>(it - order_.begin());
  return matches_number(pos, value) ? pos : kNone;
}

std::string Index::serialize() const {
  std::string out(kMagic, sizeof kMagic);
  out.push_back(type_ == KeyType::kCharacter ? 'C' : 'N');
  out.push_back(unique_ ? 1 : 0);
  put_u16(out, static_cast<size_t>(length_));
  put_u16(out, static_cast<size_t>(decimals_));
  std::string_view text = std::string_view(key_text_).substr(0, 0xFFFF);
  put_u16(out, text.size());
  out.append(text);
  std::string_view table = std::string_view(table_).substr(0, 0xFFFF);
  put_u16(out, table.size());
  out.append(table);
  put_u32(out, size());
  out.reserve(out.size() + 4 * order_.size());
  for (uint32_t recno : order_) put_u32(out, recno);
  return out;
}

}  // namespace platform
