#include "platform/index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/key_sort.h"
#include "platform/parallel.h"
#include "platform/value.h"  // power_of_ten

namespace platform {
namespace {

// The file form starts with these 8 bytes.
constexpr char kMagic[8] = {'C', 'A', 'R', 'T', 'I', 'D', 'X', '1'};
// Decimals beyond this add nothing a double can hold.
constexpr int kMaxDecimals = 18;
// From the record numbers in key order, the record numbers of the visited
// entries and the entry of every record. A unique index visits only the
// first entry of each run of equal keys, and the other records of the run
// stand at that entry; same_as_previous(i) tells whether sorted[i] has the
// key of sorted[i - 1]. In any other index every record is visited. On
// every core: each part counts the runs that start in it, and then places
// its records by the counts of the parts before it.
template <typename SameAsPrevious>
void finish(std::vector<uint32_t> sorted, bool unique,
            SameAsPrevious same_as_previous, std::vector<uint32_t>* order,
            std::vector<uint32_t>* position) {
  const size_t n = sorted.size();
  position->resize(n);
  if (!unique) {
    run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i)
        (*position)[sorted[i] - 1] = static_cast<uint32_t>(i);
    });
    *order = std::move(sorted);
    return;
  }
  auto starts_run = [&](size_t i) { return i == 0 || !same_as_previous(i); };
  std::vector<uint32_t> before(parts_of(n, kElementsPerPart) + 1, 0);
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    uint32_t runs = 0;
    for (size_t i = begin; i < end; ++i) runs += starts_run(i) ? 1 : 0;
    before[begin / kElementsPerPart + 1] = runs;
  });
  for (size_t part = 1; part < before.size(); ++part)
    before[part] += before[part - 1];
  order->assign(before.back(), 0);
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    uint32_t next = before[begin / kElementsPerPart];
    for (size_t i = begin; i < end; ++i) {
      if (starts_run(i)) (*order)[next++] = sorted[i];
      (*position)[sorted[i] - 1] = next - 1;
    }
  });
}

// The first element of [first, last) for which pred is false, pred being
// true before it and false from it on, as std::partition_point finds it; the
// search starts at `near` and widens in steps that double, so that an
// element close to `near` is found in a few steps.
template <typename It, typename Pred>
It partition_point_near(It first, It last, It near, Pred pred) {
  if (near < first || near > last)
    return std::partition_point(first, last, pred);
  It lo = first;
  It hi = last;
  size_t step = 1;
  if (near != last && pred(*near)) {
    // The point lies after `near`.
    lo = near + 1;
    for (;;) {
      if (static_cast<size_t>(last - lo) <= step) break;
      const It probe = lo + static_cast<std::ptrdiff_t>(step);
      if (!pred(*probe)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
      step *= 2;
    }
  } else {
    // The point lies at `near` or before it.
    hi = near;
    for (;;) {
      if (static_cast<size_t>(hi - first) <= step) break;
      const It probe = hi - static_cast<std::ptrdiff_t>(step);
      if (pred(*probe)) {
        lo = probe + 1;
        break;
      }
      hi = probe;
      step *= 2;
    }
  }
  return std::partition_point(lo, hi, pred);
}

void put_u16(char* out, size_t v) {
  out[0] = static_cast<char>(v & 0xFF);
  out[1] = static_cast<char>((v >> 8) & 0xFF);
}

void put_u32(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::unique_ptr<Index> Index::character(std::string key_text, std::string table,
                                        bool unique, int length, uint32_t count,
                                        std::vector<char> keys) {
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
                              : static_cast<uint32_t>(std::min<size_t>(
                                    count, index->char_keys_.size() / len));

  std::vector<SortEntry> entries(n);
  for (uint32_t k = 1; k <= n; ++k) entries[k - 1] = {0, k};
  // A key of length 0 makes every key equal: record-number order.
  if (len > 0) sort_character_keys(index->char_keys_.data(), len, entries);
  std::vector<uint32_t> sorted(n);
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) sorted[i] = entries[i].recno;
  });
  // Keys of at most 8 bytes are equal when their sorted chunks are.
  const Index* self = index.get();
  auto same_as_previous = [&](size_t i) {
    if (len == 0) return true;
    if (len <= 8) return entries[i].bits == entries[i - 1].bits;
    return std::memcmp(self->key_bytes(entries[i - 1].recno),
                       self->key_bytes(entries[i].recno), len) == 0;
  };
  finish(std::move(sorted), index->unique_, same_as_previous, &index->order_,
         &index->position_);
  return index;
}

std::unique_ptr<Index> Index::numeric(std::string key_text, std::string table,
                                      bool unique, int decimals,
                                      std::vector<double> keys) {
  std::unique_ptr<Index> index(new Index());
  index->type_ = KeyType::kNumeric;
  index->key_text_ = std::move(key_text);
  index->table_ = std::move(table);
  index->unique_ = unique;
  index->decimals_ = std::clamp(decimals, 0, kMaxDecimals);
  index->length_ = 0;
  // Keys are kept as whole multiples of the last decimal's unit, so that
  // keys within half a unit of each other compare equal, and ties go by
  // record number; -0 counts as 0.
  const uint32_t n = static_cast<uint32_t>(keys.size());
  const Index* self = index.get();
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) keys[i] = self->scaled(keys[i]) + 0.0;
  });
  std::vector<uint32_t> sorted(n);
  for (uint32_t k = 1; k <= n; ++k) sorted[k - 1] = k;

  // Keys already in order (a table kept in key order) need no sort; keys
  // that are whole numbers within a span of 2^32 sort as 32-bit offsets
  // from the smallest; any others by all the bits of their doubles.
  // Each part of the keys learns these of itself, and the parts are joined
  // in order.
  struct Span {
    bool in_order = true;
    bool finite = true;
    double smallest = 0.0;
    double largest = 0.0;
  };
  std::vector<Span> spans(parts_of(n, kElementsPerPart));
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    Span& span = spans[begin / kElementsPerPart];
    span.smallest = span.largest = keys[begin];
    for (size_t i = begin; i < end; ++i) {
      const double key = keys[i];
      if (i > 0 && key < keys[i - 1]) span.in_order = false;
      if (!std::isfinite(key)) span.finite = false;
      span.smallest = std::min(span.smallest, key);
      span.largest = std::max(span.largest, key);
    }
  });
  bool in_order = true;
  bool finite = true;
  double smallest = n > 0 ? keys[0] : 0.0;
  double largest = smallest;
  for (const Span& span : spans) {
    in_order = in_order && span.in_order;
    finite = finite && span.finite;
    smallest = std::min(smallest, span.smallest);
    largest = std::max(largest, span.largest);
  }
  constexpr double kSmallSpan = 4294967296.0;  // 2^32
  if (in_order) {
    // Nothing to do: record-number order is key order.
  } else if (finite && largest - smallest < kSmallSpan) {
    // Every finite scaled key is a whole number, and the difference of two
    // of them below 2^32 is exact, so equal offsets are equal keys.
    std::vector<uint32_t> offsets(n);
    run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i)
        offsets[i] = static_cast<uint32_t>(keys[i] - smallest);
    });
    sort_by_small_keys(offsets, static_cast<uint32_t>(largest - smallest),
                       sorted);
  } else {
    std::vector<SortEntry> entries(n);
    for (uint32_t k = 1; k <= n; ++k)
      entries[k - 1] = {ordered_bits(keys[k - 1]), k};
    {
      std::vector<SortEntry> scratch(n);
      sort_all_by_bits(entries.data(), scratch.data(), n);
    }
    for (uint32_t i = 0; i < n; ++i) sorted[i] = entries[i].recno;
  }

  // The keys of every entry in key order, then of the visited ones.
  std::vector<double>& out = index->num_keys_;
  if (in_order) {
    out = std::move(keys);
  } else {
    out.resize(n);
    run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) out[i] = keys[sorted[i] - 1];
    });
    keys = {};
  }
  auto same_as_previous = [&out](size_t i) { return out[i] == out[i - 1]; };
  finish(std::move(sorted), index->unique_, same_as_previous, &index->order_,
         &index->position_);
  if (index->unique_) {
    // Each run of equal keys kept its first: the visited keys are the
    // distinct ones, in order.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    out.shrink_to_fit();
  }
  return index;
}

double Index::scaled(double value) const {
  // NaN has no place in an order; it counts as 0.
  if (std::isnan(value)) return 0.0;
  return std::round(value * power_of_ten(decimals_));
}

uint32_t Index::position(uint32_t recno) const {
  if (recno < 1 || recno > position_.size()) return kNone;
  return position_[recno - 1];
}

bool Index::matches_text(uint32_t pos, std::string_view text) const {
  // A key of length 0 (one that could not be evaluated) matches nothing.
  if (type_ != KeyType::kCharacter || length_ == 0 || pos >= order_.size())
    return false;
  size_t m = std::min(text.size(), static_cast<size_t>(length_));
  return m == 0 || std::memcmp(key_bytes(order_[pos]), text.data(), m) == 0;
}

bool Index::matches_number(uint32_t pos, double value) const {
  if (type_ != KeyType::kNumeric || pos >= order_.size() || std::isnan(value))
    return false;
  double s = value * power_of_ten(decimals_);
  return std::fabs(num_keys_[pos] - s) <= 0.5;
}

uint32_t Index::seek_text(std::string_view text, uint32_t near) const {
  if (type_ != KeyType::kCharacter || length_ == 0 || order_.empty())
    return kNone;
  size_t m = std::min(text.size(), static_cast<size_t>(length_));
  // The keys that begin with the text's first m bytes are adjacent; find
  // the first of them.
  auto it = partition_point_near(
      order_.begin(), order_.end(),
      near < order_.size() ? order_.begin() + near : order_.end(),
      [&](uint32_t recno) {
        return m > 0 && std::memcmp(key_bytes(recno), text.data(), m) < 0;
      });
  if (it == order_.end()) return kNone;
  uint32_t pos = static_cast<uint32_t>(it - order_.begin());
  return matches_text(pos, text) ? pos : kNone;
}

uint32_t Index::seek_number(double value, uint32_t near) const {
  if (type_ != KeyType::kNumeric || order_.empty() || std::isnan(value))
    return kNone;
  double s = value * power_of_ten(decimals_);
  auto it = partition_point_near(
      num_keys_.begin(), num_keys_.end(),
      near < num_keys_.size() ? num_keys_.begin() + near : num_keys_.end(),
      [&](double key) { return key < s - 0.5; });
  if (it == num_keys_.end()) return kNone;
  uint32_t pos = static_cast<uint32_t>(it - num_keys_.begin());
  return matches_number(pos, value) ? pos : kNone;
}

std::string Index::serialize() const {
  std::string_view text = std::string_view(key_text_).substr(0, 0xFFFF);
  std::string_view table = std::string_view(table_).substr(0, 0xFFFF);
  std::string out(sizeof kMagic + 2 + 3 * 2 + text.size() + 2 + table.size() +
                      4 + 4 * order_.size(),
                  '\0');
  char* p = out.data();
  std::memcpy(p, kMagic, sizeof kMagic);
  p += sizeof kMagic;
  *p++ = type_ == KeyType::kCharacter ? 'C' : 'N';
  *p++ = unique_ ? 1 : 0;
  put_u16(p, static_cast<size_t>(length_));
  put_u16(p + 2, static_cast<size_t>(decimals_));
  put_u16(p + 4, text.size());
  p += 6;
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  put_u16(p, table.size());
  p += 2;
  std::memcpy(p, table.data(), table.size());
  p += table.size();
  put_u32(p, size());
  p += 4;
  run_ranges(order_.size(), kElementsPerPart, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) put_u32(p + 4 * i, order_[i]);
  });
  return out;
}

}  // namespace platform
