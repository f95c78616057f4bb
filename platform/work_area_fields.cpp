/*
 * Looks up the open table's fields by name or position, and reads and writes one field of the
 * current record. Each public method first calls require, which raises the no-database error and
 * returns a neutral value: 0, -1, an empty Value or a blank FieldSpec. Lookups by name go through
 * field_pos and then valid_field, which raises the not-found error. At the end of the table, reads
 * come from a blank record and writes are dropped. A write that stores something marks the record
 * dirty, and leave_record later counts that write.
 */
#include <algorithm>
#include <string>

#include "platform/field_codec.h"
#include "platform/field_store.h"
#include "platform/strings.h"
#include "platform/work_area.h"
#include "platform/work_area_state.h"

namespace platform {
namespace {

// Only ASCII A to Z are folded, so "Name" matches "NAME". All other bytes must be equal, and
// strings of different lengths never match.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns one shared default FieldSpec by reference, so a failed lookup still gives a reference
// that stays valid after the call.
const FieldSpec& no_field() {
  static const FieldSpec blank{};
  return blank;
}

}  // namespace

// ---- Fields -----------------------------------------------------------------

int WorkArea::field_count() const {
  if (!require(*this)) return 0;
  return static_cast<int>(state_->table->fields().size());
}

int WorkArea::field_pos(std::string_view name) const {
  if (!require(*this)) return -1;
  // The name goes through alltrim before any comparison, so it is compared in that form.
  std::string wanted = alltrim(name);
  const auto& fields = state_->table->fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (same_name(fields[i].name, wanted)) return static_cast<int>(i);
  }
  return -1;
}

const FieldSpec& WorkArea::field(int pos) const {
  if (!require(*this)) return no_field();
  const auto& fields = state_->table->fields();
  if (pos < 0 || pos >= static_cast<int>(fields.size())) return no_field();
  return fields[static_cast<size_t>(pos)];
}

// Reads state_->table without calling require itself, so each caller runs require first. With an
// empty name the message shows the 1-based position: pos -1 gives "field '0' not found".
bool WorkArea::valid_field(int pos, std::string_view name) const {
  if (pos >= 0 && pos < static_cast<int>(state_->table->fields().size()))
    return true;
  raise_error(ErrorKind::kRuntime, kNoFieldCode,
              "field '" +
                  (name.empty() ? std::to_string(pos + 1) : std::string(name)) +
                  "' not found");
  return false;
}

Value WorkArea::get(std::string_view name) const {
  if (!require(*this)) return Value();
  int pos = field_pos(name);
  if (!valid_field(pos, name)) return Value();
  return get(pos);
}

Value WorkArea::get(int pos) const {
  if (!require(*this)) return Value();
  if (!valid_field(pos, {})) return Value();
  const FieldSpec& f = state_->table->fields()[static_cast<size_t>(pos)];
  std::string_view text = raw(pos);
  if (f.type == 'N')
    return Value::real(stored_number(text), f.decimals, f.width);
  return Value(text);
}

std::string_view WorkArea::raw(int pos) const {
  if (!require(*this)) return {};
  State& s = *state_;
  const auto& fields = s.table->fields();
  if (pos < 0 || pos >= static_cast<int>(fields.size())) return {};
  size_t width = static_cast<size_t>(fields[static_cast<size_t>(pos)].width);
  // At the end of the table, the text is the blank record cut to the field's width, or to the
  // blank's length if that is shorter. No record is read and record_read stays unchanged.
  if (s.eof)
    return std::string_view(s.blank).substr(0, std::min(width, s.blank.size()));
  s.record_read = true;
  s.table->reached(s.recno);
  return s.table->field_text(s.recno, pos);
}

double WorkArea::number(int pos) const {
  if (!require(*this)) return 0.0;
  return stored_number(raw(pos));
}

void WorkArea::put(std::string_view name, const Value& value) {
  if (!require(*this)) return;
  int pos = field_pos(name);
  if (!valid_field(pos, name)) return;
  put(pos, value);
}

void WorkArea::put(int pos, const Value& value) {
  if (!require(*this)) return;
  if (!valid_field(pos, {})) return;
  State& s = *state_;
  // Writing at the end does nothing and raises nothing.
  if (s.eof) return;  // no record to assign at the end
  s.table->reached(s.recno);
  char* rec = s.table->record_for_update(s.recno);
  // The record is marked dirty only when store_field reports a store.
  if (store_field(*s.table, rec, pos, value)) s.dirty = true;
}

}  // namespace platform
