// Sorting the keys of an index build: records ordered by fixed-length
// character keys, by doubles, or by small whole numbers, always stably, so
// that records with equal keys stay in ascending record-number order. Radix
// sorts that keep their work in the cache, some parts on every core
// (parallel.h). Pure functions of their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// An entry being sorted: its record number and 8 bytes of its key as a
// number that orders as the key does.
struct SortEntry {
  uint64_t bits;
  uint32_t recno;
};

// A double as a number that orders as the double does (no NaN, and -0 taken
// as +0).
uint64_t ordered_bits(double value);

// Sorts entries[0, n) by `bits`, stably; `scratch` has room for n entries.
void sort_all_by_bits(SortEntry* entries, SortEntry* scratch, size_t n);

// Orders the entries (in record-number order on entry) by their keys of
// `length` bytes, the key of record k at (k - 1) * length, ties in
// record-number order.
void sort_character_keys(const char* keys, size_t length,
                         std::vector<SortEntry>& entries);

// Sorts the record numbers `recnos` by their 32-bit keys, key of record k at
// keys[k - 1], stably; `largest` is the largest key.
void sort_by_small_keys(const std::vector<uint32_t>& keys, uint32_t largest,
                        std::vector<uint32_t>& recnos);

}  // namespace platform
