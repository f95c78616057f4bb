#include "platform/record_scan.h"

#include <algorithm>
#include <cstdint>

#include "platform/parallel.h"
#include "platform/table_file.h"

namespace platform {
namespace {

// The bytes of records in one range of a pass: large enough that a range
// costs little to hand out and to let go of (letting go interrupts every
// core that runs the process), small enough that the ranges under way stay
// a small part of the memory of the process.
constexpr uint64_t kRangeBytes = 2 << 20;

}  // namespace

uint32_t records_per_range(const TableFile& table) {
  const auto length = static_cast<uint64_t>(std::max(table.record_length(), 1));
  return static_cast<uint32_t>(std::max<uint64_t>(kRangeBytes / length, 1));
}

void scan_records(const TableFile& table,
                  const std::function<void(uint32_t first, uint32_t last)>& body) {
  run_ranges(table.record_count(), records_per_range(table), [&](size_t begin, size_t end) {
    const auto first = static_cast<uint32_t>(begin + 1);
    const auto last = static_cast<uint32_t>(end + 1);
    body(first, last);
    table.release_records(first, last);
  });
}

size_t listed_per_part(const TableFile& table, size_t listed) {
  const uint64_t records = std::max<uint32_t>(table.record_count(), 1);
  return static_cast<size_t>(
      std::max<uint64_t>(uint64_t{records_per_range(table)} * listed / records, 1));
}

void scan_listed(const TableFile& table, const uint32_t* recnos, size_t count, size_t per_part,
                 const std::function<void(size_t begin, size_t end)>& body) {
  run_ranges(count, per_part, [&](size_t begin, size_t end) {
    body(begin, end);
    table.release_records(recnos[begin], recnos[end - 1] + 1);
  });
}

}  // namespace platform
