#include "platform/key_sort.h"

#include <bit>
#include <cstring>

#include "platform/parallel.h"

namespace platform {
namespace {

// Ranges shorter than this are sorted by insertion: a radix pass costs its
// table of 256 counts whatever the range's size.
constexpr size_t kSmallRange = 64;
// How many entries ahead a pass that reads keys in sorted order asks for a
// key to be read into the cache.
constexpr size_t kReadAhead = 16;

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

// Sorts entries[0, n) by `bits`, stably: entries with equal bits keep their
// order. A range is distributed into 256 buckets by the highest byte in
// which its entries differ (through `scratch`, room for n entries), and each
// bucket is sorted by the bytes below, so that after the first levels the
// work stays in the cache. Short ranges are sorted by insertion.
void sort_by_bits(SortEntry* entries, SortEntry* scratch, size_t n) {
  if (n < kSmallRange) {
    for (size_t i = 1; i < n; ++i) {
      const SortEntry e = entries[i];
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

}  // namespace

// A double as a number that orders as the double does (no NaN, and -0 taken
// as +0): positive values get their sign bit set, negative ones all bits
// flipped.
uint64_t ordered_bits(double value) {
  uint64_t b = std::bit_cast<uint64_t>(value + 0.0);
  return (b >> 63) != 0 ? ~b : b | (uint64_t{1} << 63);
}

// Sorts entries[0, n) by `bits`, stably, as sort_by_bits does. Large
// arrays are sorted on every core, a byte at a time from the lowest in
// which the entries differ; small ones by sort_by_bits.
void sort_all_by_bits(SortEntry* entries, SortEntry* scratch, size_t n) {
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
  SortEntry* from = entries;
  SortEntry* to = scratch;
  for (int shift = 0; shift < 64; shift += 8) {
    if (((any >> shift) & 0xFF) == 0) continue;
    bucket_pass(from, to, n, 256, [shift](const SortEntry& e) {
      return static_cast<size_t>((e.bits >> shift) & 0xFF);
    });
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
                         std::vector<SortEntry>& entries) {
  struct Run {
    size_t begin, end;
  };
  const size_t n = entries.size();
  std::vector<SortEntry> scratch(n);
  // Reads the chunk at `depth` of the keys of entries [begin, end).
  auto read_chunks = [&](size_t begin, size_t end, size_t depth) {
    for (size_t i = begin; i < end; ++i) {
      // Past the first sort the keys lie scattered: ask for one a few
      // entries ahead while this one is read.
      if (i + kReadAhead < end) {
        __builtin_prefetch(keys + (entries[i + kReadAhead].recno - 1) * length +
                           depth);
      }
      entries[i].bits =
          chunk_of(keys + (entries[i].recno - 1) * length, depth, length);
    }
  };
  // Whether the keys of entries [begin, end) are all equal from byte `depth`
  // to their end. A run that ties so is in its final order already, and
  // need not be read and sorted again at every depth: indexes of a few
  // distinct long keys (cities, countries) are mostly such runs.
  auto equal_from = [&](size_t begin, size_t end, size_t depth) {
    const char* first = keys + (entries[begin].recno - 1) * length + depth;
    for (size_t i = begin + 1; i < end; ++i) {
      const char* key = keys + (entries[i].recno - 1) * length + depth;
      if (std::memcmp(first, key, length - depth) != 0) return false;
    }
    return true;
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
        if (equal_from(run.begin, run.end, depth)) continue;
        read_chunks(run.begin, run.end, depth);
        sort_by_bits(entries.data() + run.begin, scratch.data() + run.begin,
                     run.end - run.begin);
        if (!last_depth) find_ties(run.begin, run.end, batch_ties[b]);
      }
    });
    runs.clear();
    for (const std::vector<Run>& ties : batch_ties)
      runs.insert(runs.end(), ties.begin(), ties.end());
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
    bucket_pass(
        pairs.data(), scratch.data(), n, kBuckets, [shift](uint64_t pair) {
          return static_cast<size_t>((pair >> (32 + shift)) & (kBuckets - 1));
        });
    pairs.swap(scratch);
  }
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      recnos[i] = static_cast<uint32_t>(pairs[i]);
  });
}

}  // namespace platform
