// The top set of every group of `core` and the group report "py.txt".
//
// A group is the records of `core` whose `py` equals one key exactly. Its top
// set is its `vperc` per cent most cited records (by `tc`, in the order of the
// index `tc`: descending count, ties by record number), cut down to a whole
// number, together with every further record whose count text equals that of
// the last record taken when that count is above 0. The top sets are flagged
// by deletion marks.
//
// `core` may hold millions of records in thousands of groups, so no group
// walks the whole table, and the table is read once: the build of the index
// `py` reads the counts along, which the build of `tc` takes, and the
// builds keep what they learn, each record's group (its entry in the unique
// index `py`) and count, and the ranking (the order of `tc`). The records
// are then distributed by group, keeping their ranking order, which makes
// every group a contiguous run in ranking order.
// The groups themselves still come from `temp`, the copy of `core` through
// the unique index `py`, one record per key in ascending key order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/parallel.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {
namespace {

using platform::Number;
using platform::text_of;
using platform::Value;
using platform::WorkArea;

// The records of `core` in ranking order, grouped by key.
class Ranking {
 public:
  // From what the builds of `py` (unique) and `tc` read; reads of `core`
  // only one record per group. False when `py` or `tc` cannot be read as
  // they must.
  bool build(WorkArea& core, platform::KeysRead py, platform::KeysRead tc);

  // The positions [first, last) in `order()` of the records whose key is
  // exactly equal to `key`, in ranking order.
  std::pair<size_t, size_t> group(const Value& key) const;

  // Record numbers, group by group, each group in ranking order.
  const std::vector<uint32_t>& order() const { return order_; }
  double count(uint32_t recno) const { return counts_[recno - 1]; }
  // The count as the report prints it: text at the field's width and
  // decimals, leading blanks included.
  std::string count_text(uint32_t recno) const {
    return platform::str(Number::real(count(recno), tc_decimals_, tc_width_));
  }
  // A bound below which two counts may still print alike.
  double text_tolerance() const { return 2.0 * std::pow(10.0, -tc_decimals_); }

 private:
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  // Up to this many groups the records are distributed on every core.
  static constexpr size_t kFewGroups = 4096;

  // Hashing of text keys that a string_view can look up.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };

  // The group of a numeric key, numbered in order of first appearance;
  // kNoGroup for a number that equals nothing (NaN).
  uint32_t group_of_number(double key);

  bool numeric_key_ = false;
  size_t groups_ = 0;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>>
      text_groups_;
  std::unordered_map<double, uint32_t> number_groups_;
  std::vector<uint32_t> group_by_record_;  // group of record k at k - 1
  std::vector<double> counts_;             // `tc` of record k at k - 1
  std::vector<uint32_t> order_;            // record numbers by (group, rank)
  std::vector<size_t> group_start_;  // group g at [start[g], start[g + 1])
  int tc_width_ = 0;
  int tc_decimals_ = 0;
};

uint32_t Ranking::group_of_number(double key) {
  // Exact equality of numbers: the same value, which no NaN has.
  if (std::isnan(key)) return kNoGroup;
  auto it = number_groups_.find(key);
  if (it != number_groups_.end()) return it->second;
  const auto next = static_cast<uint32_t>(number_groups_.size());
  number_groups_.emplace(key, next);
  return next;
}

bool Ranking::build(WorkArea& core, platform::KeysRead py,
                    platform::KeysRead tc) {
  // A missing `py` or `tc`, or a `tc` that is not a number, has already
  // reached the error box when its index was built; with the user going on,
  // no group can be ranked.
  const int py_pos = core.field_pos("py");
  const int tc_pos = core.field_pos("tc");
  if (py_pos < 0 || tc_pos < 0) return false;
  const platform::FieldSpec& tc_field = core.field(tc_pos);
  if (tc_field.type != 'N') return false;
  tc_width_ = tc_field.width;
  tc_decimals_ = tc_field.decimals;
  numeric_key_ = core.field(py_pos).type == 'N';
  const uint32_t records = core.reccount();
  if (py.entries.size() != records || tc.order.size() != records ||
      tc.numbers.size() != records ||
      (numeric_key_ && py.numbers.size() != records)) {
    return false;
  }
  counts_ = std::move(tc.numbers);

  if (numeric_key_) {
    // Numbers are grouped by exact equality, finer than the index's.
    group_by_record_.resize(records);
    for (uint32_t k = 1; k <= records; ++k) {
      group_by_record_[k - 1] = group_of_number(py.numbers[k - 1]);
    }
    groups_ = number_groups_.size();
  } else {
    // Texts of one width are exactly equal when their bytes are: the
    // records that share an entry of the unique index. The key of a group
    // is read from the first record of it.
    group_by_record_ = std::move(py.entries);
    for (uint32_t g : group_by_record_)
      groups_ = std::max<size_t>(groups_, size_t{g} + 1);
    std::vector<bool> seen(groups_, false);
    for (uint32_t k = 1; k <= records; ++k) {
      const uint32_t g = group_by_record_[k - 1];
      if (seen[g]) continue;
      seen[g] = true;
      core.go_to(k);
      text_groups_.emplace(std::string(core.raw(py_pos)), g);
    }
  }

  // The ranking, the records in the order of the index `tc`, distributed
  // by group, each group keeping the ranking order; records of no group
  // (kNoGroup) go last and are dropped.
  const std::vector<uint32_t>& ranked = tc.order;
  std::vector<uint64_t> by_group(records);
  platform::run_ranges(records, platform::kElementsPerPart,
                       [&](size_t begin, size_t end) {
                         for (size_t i = begin; i < end; ++i) {
                           const uint32_t g = group_by_record_[ranked[i] - 1];
                           const uint64_t bucket = g == kNoGroup ? groups_ : g;
                           by_group[i] = bucket << 32 | ranked[i];
                         }
                       });
  group_start_.assign(groups_ + 1, 0);
  for (uint64_t entry : by_group) {
    if ((entry >> 32) < groups_) ++group_start_[(entry >> 32) + 1];
  }
  for (size_t g = 1; g <= groups_; ++g) group_start_[g] += group_start_[g - 1];
  std::vector<uint64_t> sorted(records);
  if (groups_ < kFewGroups) {
    platform::bucket_pass(
        by_group.data(), sorted.data(), records, groups_ + 1,
        [](uint64_t entry) { return static_cast<size_t>(entry >> 32); });
  } else {
    std::vector<size_t> next(group_start_.begin(), group_start_.end());
    for (uint64_t entry : by_group) sorted[next[entry >> 32]++] = entry;
  }
  order_.resize(group_start_[groups_]);
  for (size_t i = 0; i < order_.size(); ++i)
    order_[i] = static_cast<uint32_t>(sorted[i]);
  core.go_to(0);
  return true;
}

std::pair<size_t, size_t> Ranking::group(const Value& key) const {
  // Exact equality: the same kind, and for a text the same length and bytes;
  // for a number the same value, which no NaN has.
  uint32_t g = kNoGroup;
  if (numeric_key_) {
    const double value = key.number().value();
    if (key.is_number() && !std::isnan(value)) {
      auto it = number_groups_.find(value);
      if (it != number_groups_.end()) g = it->second;
    }
  } else if (key.is_string()) {
    auto it = text_groups_.find(std::string_view(key.text()));
    if (it != text_groups_.end()) g = it->second;
  }
  if (g == kNoGroup) return {0, 0};
  return {group_start_[g], group_start_[g + 1]};
}

// The threshold of a group of `vcount` records: vperc * vcount / 100, the
// division in floating point, truncated toward zero.
double threshold(const Run& run, size_t vcount) {
  const Value product =
      platform::mul(run.vperc, Value::integer(static_cast<int64_t>(vcount)));
  const Value quotient = platform::div(product, Value::integer(100));
  return platform::int_part(quotient.number()).value();
}

// A group's line of "py.txt": key, label, the number taken by rank and the
// lowest count taken.
std::string report_line(const Value& vpy, const Value& vdt, size_t taken,
                        const std::string& vtc) {
  return platform::trim(text_of(vpy)) + "," + platform::trim(text_of(vdt)) +
         "," + std::to_string(taken) + "," + platform::ltrim(vtc);
}

// Marks the top set of one group, records [first, last) of the ranking, and
// returns its line for "py.txt", or an empty text when the group's
// threshold is below 1. Leaves the group's `vtc` in run.vtc.
std::string select_group(Run& run, WorkArea& core, const Ranking& ranking,
                         size_t first, size_t last, const Value& vpy,
                         const Value& vdt) {
  const size_t vcount = last - first;
  const double vthresh = threshold(run, vcount);
  run.vtc = Value(" ");
  if (!(vthresh >= 1)) return {};

  const auto& order = ranking.order();
  auto mark = [&](uint32_t recno) {
    core.go_to(recno);
    core.mark();
  };

  // By rank: min(vthresh, vcount) records.
  const size_t taken = vthresh < static_cast<double>(vcount)
                           ? static_cast<size_t>(vthresh)
                           : vcount;
  for (size_t i = first; i < first + taken; ++i) mark(order[i]);
  const uint32_t last_taken = order[first + taken - 1];
  const std::string vtc = ranking.count_text(last_taken);
  run.vtc = Value(vtc);

  // The ties: records not yet taken whose count prints as the last one taken.
  // Counts far apart cannot print alike, so most need no text. Uncited items
  // are never ties: when the last one taken counts 0 or less, the rest of
  // the group would be every uncited item, not the items tied at a
  // threshold, and the top set stays the items taken by rank.
  const double last_count = ranking.count(last_taken);
  if (last_count <= 0) return report_line(vpy, vdt, taken, vtc);
  const double tolerance = ranking.text_tolerance();
  for (size_t i = first + taken; i < last; ++i) {
    const double count = ranking.count(order[i]);
    const bool same = count == last_count;
    const bool may_print_alike =
        !(std::isfinite(count) && std::isfinite(last_count)) ||
        std::fabs(count - last_count) < tolerance;
    if (same || (may_print_alike && ranking.count_text(order[i]) == vtc)) {
      mark(order[i]);
    }
  }

  return report_line(vpy, vdt, taken, vtc);
}

}  // namespace

void top_set(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "top set");
  run.db.close_all();
  run.db.area(3).use("ucities");

  WorkArea& core = run.db.area(1);
  core.use("core");
  // Marks the file held before the run play no part.
  core.recall_all();

  // `temp`: one record per key, the lowest-numbered of each, keys ascending.
  run.db.unique = true;
  // The build of `py` reads the counts along, for the index `tc`.
  platform::KeysRead py_read;
  py_read.also = {"tc"};
  core.index_on("py", platform::IndexKey{"py", {"py"}, false}, &py_read);
  platform::erase_file("temp.dbf");
  core.copy_to("temp");
  run.db.unique = false;
  // From here on `core` is ordered by descending count, ties by record number.
  platform::KeysRead tc_read;
  tc_read.with_entries = false;
  tc_read.with_order = true;
  core.index_on(
      "tc", platform::IndexKey{" -tc", {"tc"}, true}, &tc_read,
      py_read.also_numbers.empty() ? nullptr : &py_read.also_numbers[0]);

  WorkArea& groups = run.db.area(4);
  groups.use("temp");

  run.out.set_alternate_file("py.txt");
  run.out.set_alternate(true);
  run.out.line("py,dt,top(n),min(tc)");

  Ranking ranking;
  if (core.used() && groups.used() &&
      ranking.build(core, std::move(py_read), std::move(tc_read))) {
    for (groups.go_top(); !groups.eof(); groups.skip()) {
      const Value vpy = groups.get("py");
      const Value vdt = groups.get("dt");
      const auto [first, last] = ranking.group(vpy);
      const std::string line =
          select_group(run, core, ranking, first, last, vpy, vdt);
      if (!line.empty()) run.out.line(line);
    }
  }

  run.out.empty_line();
  run.out.set_alternate(false);
  run.out.set_alternate_file("");

  core.clear_filter();
  core.go_top();
}

}  // namespace analysis
