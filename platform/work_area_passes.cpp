/*
 * Runs operations over the whole table. marked_records and values_of read records by number and
 * never move the area. replace_all, delete_all, recall_all, sum and count walk from go_top by skip
 * until eof, so the filter, the relation and the index decide which records they see, and the area
 * ends at the end. Each user expression runs while CurrentArea makes this area current.
 */
#include <vector>

#include "platform/field_codec.h"
#include "platform/record_scan.h"
#include "platform/work_area.h"
#include "platform/work_area_state.h"

namespace platform {

// ---- Record passes ----------------------------------------------------------

std::vector<uint32_t> WorkArea::marked_records() const {
  if (!require(*this)) return {};
  const TableFile& t = *state_->table;
  std::vector<uint32_t> marked;
  // Reads the deletion marks in record-number order, ignoring the filter and the index, so the
  // result is ascending.
  for (uint32_t k = 1; k <= t.record_count(); ++k) {
    if (t.deleted(k)) marked.push_back(k);
  }
  return marked;
}

std::vector<Value> WorkArea::values_of(
    int pos, const std::vector<uint32_t>& recnos) const {
  if (!require(*this)) return {};
  // An invalid position raises the error and still returns one empty Value per requested number.
  if (!valid_field(pos, {})) return std::vector<Value>(recnos.size());
  const TableFile& t = *state_->table;
  const FieldSpec& f = t.fields()[static_cast<size_t>(pos)];
  std::vector<Value> values(recnos.size());
  // Each part writes only its own slots of values, so parts running at once never touch the same
  // element.
  scan_listed(t, recnos.data(), recnos.size(),
              listed_per_part(t, recnos.size()), [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                  const std::string_view text = t.field_text(recnos[i], pos);
                  values[i] = f.type == 'N' ? Value::real(stored_number(text),
                                                          f.decimals, f.width)
                                            : Value(text);
                }
              });
  return values;
}

void WorkArea::replace_all(std::string_view field_name,
                           const std::function<Value()>& value) {
  if (!require(*this)) return;
  int pos = field_pos(field_name);
  if (!valid_field(pos, field_name)) return;
  for (go_top(); !state_->eof; skip()) {
    Value v;
    {
      // The previous area comes back when this scope ends, even if value() throws, so put runs
      // with the earlier current area restored.
      CurrentArea current(db_.current_, number_);
      v = value();
    }
    put(pos, v);
  }
}

void WorkArea::delete_all(const Condition* condition) {
  if (!require(*this)) return;
  for (go_top(); !state_->eof; skip()) {
    if (meets(condition)) mark();
  }
}

void WorkArea::recall_all() {
  if (!require(*this)) return;
  State& s = *state_;
  // Without a filter, a relation or a unique index the walk visits every
  // record once and only clears its mark: the table does that at once,
  // without reading a record, and the area ends at the end as the walk does.
  if (!s.filter && s.relation == nullptr && (!s.index || !s.index->unique())) {
    leave_record(*s.table, s.dirty);
    s.table->recall_all_marks();
    stand_at_end();
    return;
  }
  // The walk clears each visible record's mark one at a time.
  for (go_top(); !state_->eof; skip()) recall();
}

// Clears every mark like the fast path of recall_all, but leaves the area where it stands.
void WorkArea::recall_marks() {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  s.table->recall_all_marks();
}

Value WorkArea::sum(const std::function<Value()>& expression) {
  // An empty walk returns integer 0; add decides the type of the total.
  Value total = Value::integer(0);
  if (!require(*this)) return total;
  for (go_top(); !state_->eof; skip()) {
    CurrentArea current(db_.current_, number_);
    total = add(total, expression());
  }
  return total;
}

int64_t WorkArea::count(const Condition* condition) {
  if (!require(*this)) return 0;
  int64_t n = 0;
  for (go_top(); !state_->eof; skip()) {
    if (meets(condition)) ++n;
  }
  return n;
}

}  // namespace platform
