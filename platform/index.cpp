#include "platform/index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/parallel.h"
#include "platform/value.h"  // power_of_ten

namespace platform {
namespace {

// The file form starts with these 8 bytes.
constexpr char kMagic[8] = {'C', 'A', 'R', 'T', 'I', 'D', 'X', '1'};
// Decimals beyond this add nothing a double can hold.
constexpr int kMaxDecimals = 18;
// Ranges shorter than this are sorted by insertion: a radix pass costs its
// table of 256 counts whatever the range's size.
constexpr size_t kSmallRange = 64;
// How many entries ahead a pass that reads keys in sorted order asks for a
// key to be read into the cache.
constexpr size_t kReadAhead = 16;

// An entry being sorted: its record number and 8 bytes of its key as a
// number that orders as the key does.
struct Entry {
  uint64_t bits;
  uint32_t recno;
};

// Bytes [depth, depth + 8) of a key of `length` bytes as one big-endian
// number, so that comparing two numbers compares the bytes as unsigned
// values; bytes past the key's end count as 0 (every key has that length).
uint64_t chunk_of(const char* key, size_t depth, size_t length) {
  unsigned char bytes[8] = {};
  if (depth + 8 <= length) {
    std::memcpy(bytes, key + depth, 8);
  } else {
    std::memcpy(bytes, key + depth, length - depth);
  }
  uint64_t v = 0;
  for (unsigned char b : bytes) v = v << 8 | b;
  return v;
}

// A double as a number that orders as the double does (no NaN, and -0 taken
// as +0): positive values get their sign bit set, negative ones all bits
// flipped.
uint64_t ordered_bits(double value) {
  uint64_t b = std::bit_cast<uint64_t>(value + 0.0);
  return (b >> 63) != 0 ? ~b : b | (uint64_t{1} << 63);
}

// Sorts entries[0, n) by `bits`, stably: entries with equal bits keep their
// order. A range is distributed into 256 buckets by the highest byte in
// which its entries differ (through `scratch`, room for n entries), and each
// bucket is sorted by the bytes below, so that after the first levels the
// work stays in the cache. Short ranges are sorted by insertion.
void sort_by_bits(Entry* entries, Entry* scratch, size_t n) {
  if (n < kSmallRange) {
    for (size_t i = 1; i < n; ++i) {
      const Entry e = entries[i];
      size_t j = i;
      for (; j > 0 && entries[j - 1].bits > e.bits; --j)
        entries[j] = entries[j - 1];
      entries[j] = e;
    }
    return;
  }
  uint64_t differ = 0;
  for (size_t i = 1; i < n; ++i) differ |= entries[i].bits ^ entries[0].bits;
  if (differ == 0) return;
  const int shift = (63 - std::countl_zero(differ)) / 8 * 8;
  std::array<size_t, 256> count{};
  for (size_t i = 0; i < n; ++i) ++count[(entries[i].bits >> shift) & 0xFF];
  std::array<size_t, 256> next{};
  for (size_t b = 1; b < 256; ++b) next[b] = next[b - 1] + count[b - 1];
  for (size_t i = 0; i < n; ++i)
    scratch[next[(entries[i].bits >> shift) & 0xFF]++] = entries[i];
  std::copy(scratch, scratch + n, entries);
  size_t begin = 0;
  for (size_t b = 0; b < 256; ++b) {
    if (count[b] > 1) sort_by_bits(entries + begin, scratch + begin, count[b]);
    begin += count[b];
  }
}

// Sorts entries[0, n) by `bits`, stably, as sort_by_bits does. Large
// arrays are sorted on every core, a byte at a time from the lowest in
// which the entries differ; small ones by sort_by_bits.
void sort_all_by_bits(Entry* entries, Entry* scratch, size_t n) {
  if (n < kElementsPerPart) {
    sort_by_bits(entries, scratch, n);
    return;
  }
  std::vector<uint64_t> differ(parts_of(n, kElementsPerPart), 0);
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    uint64_t d = 0;
    for (size_t i = begin; i < end; ++i) d |= entries[i].bits ^ entries[0].bits;
    differ[begin / kElementsPerPart] = d;
  });
  uint64_t any = 0;
  for (uint64_t d : differ) any |= d;
  // The passes move the entries back and forth between the two arrays.
  Entry* from = entries;
  Entry* to = scratch;
  for (int shift = 0; shift < 64; shift += 8) {
    if (((any >> shift) & 0xFF) == 0) continue;
    bucket_pass(from, to, n, 256,
               [shift](const Entry& e) { return static_cast<size_t>((e.bits >> shift) & 0xFF); });
    std::swap(from, to);
  }
  if (from != entries) {
    run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
      std::copy(from + begin, from + end, entries + begin);
    });
  }
}

// Orders the entries (in record-number order on entry) by their keys of
// `length` bytes, the key of record k at (k - 1) * length, ties in
// record-number order. All entries are sorted by their first 8 bytes, then
// every run of entries that still tie by their next 8, and so on. The sorts
// are stable, so the record numbers of a run stay ascending.
void sort_character_keys(const char* keys, size_t length,
                         std::vector<Entry>& entries) {
  struct Run {
    size_t begin, end;
  };
  const size_t n = entries.size();
  std::vector<Entry> scratch(n);
  // Reads the chunk at `depth` of the keys of entries [begin, end).
  auto read_chunks = [&](size_t begin, size_t end, size_t depth) {
    for (size_t i = begin; i < end; ++i) {
      // Past the first sort the keys lie scattered: ask for one a few
      // entries ahead while this one is read.
      if (i + kReadAhead < end) {
        __builtin_prefetch(keys + (entries[i + kReadAhead].recno - 1) * length + depth);
      }
      entries[i].bits = chunk_of(keys + (entries[i].recno - 1) * length, depth, length);
    }
  };
  // Adds to `ties` the runs of entries [begin, end) that tie by their bits.
  auto find_ties = [&](size_t begin, size_t end, std::vector<Run>& ties) {
    for (size_t i = begin; i < end;) {
      size_t j = i + 1;
      while (j < end && entries[j].bits == entries[i].bits) ++j;
      if (j - i > 1) ties.push_back({i, j});
      i = j;
    }
  };

  // The first 8 bytes of every key, sorted on every core.
  run_ranges(n, kElementsPerPart,
             [&](size_t begin, size_t end) { read_chunks(begin, end, 0); });
  sort_all_by_bits(entries.data(), scratch.data(), n);
  if (length <= 8) return;
  std::vector<Run> runs;
  find_ties(0, n, runs);

  // Then the runs that tie, each on its own; the runs are handed out in
  // batches of about kElementsPerPart entries, and each batch lists its own
  // ties, which are joined in batch order.
  std::vector<size_t> batch_start;
  std::vector<std::vector<Run>> batch_ties;
  for (size_t depth = 8; depth < length && !runs.empty(); depth += 8) {
    batch_start.clear();
    size_t in_batch = kElementsPerPart;
    for (size_t r = 0; r < runs.size(); ++r) {
      if (in_batch >= kElementsPerPart) {
        batch_start.push_back(r);
        in_batch = 0;
      }
      in_batch += runs[r].end - runs[r].begin;
    }
    batch_start.push_back(runs.size());
    const size_t batches = batch_start.size() - 1;
    batch_ties.assign(batches, {});
    const bool last_depth = depth + 8 >= length;
    run_parts(batches, [&](size_t b) {
      for (size_t r = batch_start[b]; r < batch_start[b + 1]; ++r) {
        const Run run = runs[r];
        read_chunks(run.begin, run.end, depth);
        sort_by_bits(entries.data() + run.begin, scratch.data() + run.begin,
                     run.end - run.begin);
        if (!last_depth) find_ties(run.begin, run.end, batch_ties[b]);
      }
    });
    runs.clear();
    for (const std::vector<Run>& ties : batch_ties) runs.insert(runs.end(), ties.begin(), ties.end());
  }
}

// Sorts the record numbers recnos[0, n) by their 32-bit keys, key of record
// k at keys[k - 1], stably: a least-significant-digit radix sort, 11 bits
// per pass, with as many passes as the largest key needs. Each record
// number travels with its key, so that the passes read both in order.
void sort_by_small_keys(const std::vector<uint32_t>& keys, uint32_t largest,
                        std::vector<uint32_t>& recnos) {
  constexpr int kDigitBits = 11;
  constexpr uint64_t kBuckets = uint64_t{1} << kDigitBits;
  const size_t n = recnos.size();
  std::vector<uint64_t> pairs(n);
  std::vector<uint64_t> scratch(n);
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      pairs[i] = uint64_t{keys[recnos[i] - 1]} << 32 | recnos[i];
    }
  });
  for (int shift = 0; shift < 32 && (shift == 0 || (largest >> shift) != 0);
       shift += kDigitBits) {
    bucket_pass(pairs.data(), scratch.data(), n, kBuckets, [shift](uint64_t pair) {
      return static_cast<size_t>((pair >> (32 + shift)) & (kBuckets - 1));
    });
    pairs.swap(scratch);
  }
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) recnos[i] = static_cast<uint32_t>(pairs[i]);
  });
}

// From the record numbers in key order, the record numbers of the visited
// entries and the entry of every record. A unique index visits only the
// first entry of each run of equal keys, and the other records of the run
// stand at that entry; same_as_previous(i) tells whether sorted[i] has the
// key of sorted[i - 1]. In any other index every record is visited. On
// every core: each part counts the runs that start in it, and then places
// its records by the counts of the parts before it.
template <typename SameAsPrevious>
void finish(std::vector<uint32_t> sorted, bool unique, SameAsPrevious same_as_previous,
            std::vector<uint32_t>* order, std::vector<uint32_t>* position) {
  const size_t n = sorted.size();
  position->resize(n);
  if (!unique) {
    run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) (*position)[sorted[i] - 1] = static_cast<uint32_t>(i);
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
  for (size_t part = 1; part < before.size(); ++part) before[part] += before[part - 1];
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
  if (near < first || near > last) return std::partition_point(first, last, pred);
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

  std::vector<Entry> entries(n);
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
    return std::memcmp(self->key_bytes(entries[i - 1].recno), self->key_bytes(entries[i].recno),
                       len) == 0;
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
      for (size_t i = begin; i < end; ++i) offsets[i] = static_cast<uint32_t>(keys[i] - smallest);
    });
    sort_by_small_keys(offsets, static_cast<uint32_t>(largest - smallest), sorted);
  } else {
    std::vector<Entry> entries(n);
    for (uint32_t k = 1; k <= n; ++k) entries[k - 1] = {ordered_bits(keys[k - 1]), k};
    {
      std::vector<Entry> scratch(n);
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
      near < order_.size() ? order_.begin() + near : order_.end(), [&](uint32_t recno) {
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
