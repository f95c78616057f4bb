// The top set of every group of `core` and the group report "py.txt".
//
// A group is the records of `core` whose `py` equals one key exactly. Its top
// set is its `vperc` per cent most cited records (by `tc`, in the order of the
// index `tc`: descending count, ties by record number), cut down to a whole
// number, together with every further record whose count text equals that of
// the last record taken. The top sets are flagged by deletion marks.
//
// `core` may hold millions of records in thousands of groups, so no group
// walks the whole table. The index `tc` is walked once to learn each record's
// rank; the records are then ordered by (key, rank), which makes every group
// a contiguous run already in ranking order. The groups themselves still
// come from `temp`, the copy of `core` through the unique index `py`, one
// record per key in ascending key order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {
namespace {

using platform::Number;
using platform::Value;
using platform::WorkArea;

std::string text_of(const Value& v) {
  return v.is_number() ? platform::str(v) : v.text();
}

// The records of `core` in ranking order, grouped by key.
class Ranking {
 public:
  // Walks `core` once in the order of its controlling index. False when `py`
  // or `tc` cannot be read as they must.
  bool build(WorkArea& core);

  // The positions [first, last) in `order()` of the records whose key is
  // exactly equal to `key`, in ranking order.
  std::pair<size_t, size_t> group(const Value& key) const;

  const std::vector<uint32_t>& order() const { return order_; }
  uint32_t recno(uint32_t rank) const { return recnos_[rank]; }
  double count(uint32_t rank) const { return counts_[rank]; }
  // The count as the report prints it: text at the field's width and
  // decimals, leading blanks included.
  std::string count_text(uint32_t rank) const {
    return platform::str(Number::real(counts_[rank], tc_decimals_, tc_width_));
  }
  // A bound below which two counts may still print alike.
  double text_tolerance() const { return 2.0 * std::pow(10.0, -tc_decimals_); }

 private:
  int key_compare(uint32_t a, uint32_t b) const;

  bool numeric_key_ = false;
  size_t key_width_ = 0;
  std::string text_keys_;            // key_width_ bytes per rank
  std::vector<double> number_keys_;  // one per rank
  std::vector<uint32_t> recnos_;     // record number per rank
  std::vector<double> counts_;       // `tc` per rank
  std::vector<uint32_t> order_;      // ranks ordered by (key, rank)
  int tc_width_ = 0;
  int tc_decimals_ = 0;
};

// Orders numbers with every NaN after all other values, so the sort has a
// strict weak order whatever the file holds.
int compare_numbers(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return static_cast<int>(a_nan) - static_cast<int>(b_nan);
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool Ranking::build(WorkArea& core) {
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
  const platform::FieldSpec& py_field = core.field(py_pos);
  numeric_key_ = py_field.type == 'N';
  key_width_ = static_cast<size_t>(py_field.width);

  const size_t records = core.reccount();
  recnos_.reserve(records);
  counts_.reserve(records);
  if (numeric_key_) {
    number_keys_.reserve(records);
  } else {
    text_keys_.reserve(records * key_width_);
  }
  for (core.go_top(); !core.eof(); core.skip()) {
    recnos_.push_back(core.recno());
    counts_.push_back(core.number(tc_pos));
    if (numeric_key_) {
      number_keys_.push_back(core.number(py_pos));
    } else {
      const std::string_view raw = core.raw(py_pos);
      text_keys_.append(raw.substr(0, key_width_));
      text_keys_.append(key_width_ - std::min(key_width_, raw.size()), ' ');
    }
  }

  order_.resize(recnos_.size());
  for (uint32_t rank = 0; rank < order_.size(); ++rank) order_[rank] = rank;
  std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
    const int c = key_compare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return true;
}

int Ranking::key_compare(uint32_t a, uint32_t b) const {
  if (numeric_key_) return compare_numbers(number_keys_[a], number_keys_[b]);
  return std::memcmp(text_keys_.data() + a * key_width_,
                     text_keys_.data() + b * key_width_, key_width_);
}

std::pair<size_t, size_t> Ranking::group(const Value& key) const {
  auto compare_to_key = [&](uint32_t rank) -> int {
    if (numeric_key_) return compare_numbers(number_keys_[rank], key.number().value());
    return std::memcmp(text_keys_.data() + rank * key_width_, key.text().data(),
                       key_width_);
  };
  // Exact equality: the same kind, and for a text the same length and bytes;
  // for a number the same value, which no NaN has.
  if (numeric_key_ ? !key.is_number() || std::isnan(key.number().value())
                   : !key.is_string() || key.text().size() != key_width_) {
    return {0, 0};
  }
  const auto first = std::partition_point(
      order_.begin(), order_.end(), [&](uint32_t r) { return compare_to_key(r) < 0; });
  const auto last = std::partition_point(
      first, order_.end(), [&](uint32_t r) { return compare_to_key(r) == 0; });
  return {static_cast<size_t>(first - order_.begin()),
          static_cast<size_t>(last - order_.begin())};
}

// The threshold of a group of `vcount` records: vperc * vcount / 100, the
// division in floating point, truncated toward zero.
double threshold(const Run& run, size_t vcount) {
  const Value product =
      platform::mul(run.vperc, Value::integer(static_cast<int64_t>(vcount)));
  const Value quotient = platform::div(product, Value::integer(100));
  return platform::int_part(quotient.number()).value();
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
  auto mark = [&](uint32_t rank) {
    core.go_to(ranking.recno(rank));
    core.mark();
  };

  // By rank: min(vthresh, vcount) records.
  const size_t taken =
      vthresh < static_cast<double>(vcount) ? static_cast<size_t>(vthresh) : vcount;
  for (size_t i = first; i < first + taken; ++i) mark(order[i]);
  const uint32_t last_taken = order[first + taken - 1];
  const std::string vtc = ranking.count_text(last_taken);
  run.vtc = Value(vtc);

  // The ties: records not yet taken whose count prints as the last one taken.
  // Counts far apart cannot print alike, so most need no text.
  const double last_count = ranking.count(last_taken);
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

  return platform::trim(text_of(vpy)) + "," + platform::trim(text_of(vdt)) + "," +
         std::to_string(taken) + "," + platform::ltrim(vtc);
}

}  // namespace

void top_set(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "top set");
  run.db.close_all();
  run.db.select(3).use("ucities");

  WorkArea& core = run.db.select(1);
  core.use("core");
  // Marks the file held before the run play no part.
  core.recall_all();

  // `temp`: one record per key, the lowest-numbered of each, keys ascending.
  run.db.unique = true;
  core.index_on("py", platform::IndexKey{"py", {"py"}, false});
  platform::erase_file("temp.dbf");
  core.copy_to("temp");
  run.db.unique = false;
  // From here on `core` is ordered by descending count, ties by record number.
  core.index_on("tc", platform::IndexKey{" -tc", {"tc"}, true});

  WorkArea& groups = run.db.select(4);
  groups.use("temp");

  run.out.set_alternate_file("py.txt");
  run.out.set_alternate(true);
  run.out.line("py,dt,top(n),min(tc)");

  Ranking ranking;
  if (core.used() && groups.used() && ranking.build(core)) {
    for (groups.go_top(); !groups.eof(); groups.skip()) {
      const Value vpy = groups.get("py");
      const Value vdt = groups.get("dt");
      const auto [first, last] = ranking.group(vpy);
      const std::string line = select_group(run, core, ranking, first, last, vpy, vdt);
      if (!line.empty()) run.out.line(line);
    }
  }

  run.out.empty_line();
  run.out.set_alternate(false);
  run.out.set_alternate_file("");

  run.db.select(1);
  core.clear_filter();
  core.go_top();
}

}  // namespace analysis
