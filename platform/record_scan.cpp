#include "platform/record_scan.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/parallel.h"
#include "platform/table_file.h"

namespace platform {
namespace {

// The bytes of records in one range of a pass: large enough that a range
// costs little to hand out and to let go of (letting go interrupts every
// core that runs the process), small enough that the ranges under way stay
// a small part of the memory of the process.
constexpr uint64_t kRangeBytes = 2 << 20;
// The pages behind a pass are let go in steps of at least this many bytes:
// each letting go interrupts every core that runs the process, so a few
// large steps cost far less than one for every range.
constexpr uint64_t kReleaseBytes = 32 << 20;
// A part that ends more than this many steps ahead of what has been let go
// lets go of its own pages.
constexpr uint32_t kStepsAhead = 4;

// Lets go of what a pass has left behind. The parts of a pass finish in any
// order; the records before the first part not yet finished are behind every
// thread, and once they make a step they are let go together.
class BehindPass {
 public:
  // first_record(part): the first record number of a part; of part `parts`,
  // the record after the last.
  BehindPass(const TableFile& table, size_t parts,
             std::function<uint32_t(size_t part)> first_record)
      : table_(table),
        finished_(parts, false),
        first_record_(std::move(first_record)),
        released_(first_record_(0)),
        step_(static_cast<uint32_t>(std::max<uint64_t>(
            kReleaseBytes /
                static_cast<uint64_t>(std::max(table.record_length(), 1)),
            1))) {}

  void finished(size_t part) {
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_[part] = true;
    while (next_ < finished_.size() && finished_[next_]) ++next_;
    const uint32_t behind = first_record_(next_);
    if (behind > released_ &&
        (behind - released_ >= step_ || next_ == finished_.size())) {
      table_.release_records(released_, behind);
      released_ = behind;
    } else if (first_record_(part + 1) > released_ + kStepsAhead * step_) {
      // Far ahead of a part that lags: this part lets go of its own pages
      // at once, so that a lagging part never holds much of the file.
      table_.release_records(first_record_(part), first_record_(part + 1));
    }
  }

 private:
  const TableFile& table_;
  std::mutex mutex_;
  std::vector<bool> finished_;
  std::function<uint32_t(size_t)> first_record_;
  size_t next_ = 0;
  uint32_t released_;
  uint32_t step_;
};

}  // namespace

uint32_t records_per_range(const TableFile& table) {
  const auto length = static_cast<uint64_t>(std::max(table.record_length(), 1));
  return static_cast<uint32_t>(std::max<uint64_t>(kRangeBytes / length, 1));
}

void scan_records(
    const TableFile& table,
    const std::function<void(uint32_t first, uint32_t last)>& body) {
  const uint32_t per_range = records_per_range(table);
  const uint32_t count = table.record_count();
  BehindPass behind(table, parts_of(count, per_range), [&](size_t part) {
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{part} * per_range, count) + 1);
  });
  run_ranges(count, per_range, [&](size_t begin, size_t end) {
    body(static_cast<uint32_t>(begin + 1), static_cast<uint32_t>(end + 1));
    behind.finished(begin / per_range);
  });
}

size_t listed_per_part(const TableFile& table, size_t listed) {
  const uint64_t records = std::max<uint32_t>(table.record_count(), 1);
  return static_cast<size_t>(std::max<uint64_t>(
      uint64_t{records_per_range(table)} * listed / records, 1));
}

void scan_listed(const TableFile& table, const uint32_t* recnos, size_t count,
                 size_t per_part,
                 const std::function<void(size_t begin, size_t end)>& body) {
  if (count == 0) return;
  // Records listed in ascending order are let go behind the pass; in any
  // other order a later part may find pages let go and map them again,
  // which costs time and changes no result.
  BehindPass behind(table, parts_of(count, per_part), [&](size_t part) {
    const size_t at = part * per_part;
    return at < count ? recnos[at] : recnos[count - 1] + 1;
  });
  run_ranges(count, per_part, [&](size_t begin, size_t end) {
    body(begin, end);
    behind.finished(begin / per_part);
  });
}

}  // namespace platform
