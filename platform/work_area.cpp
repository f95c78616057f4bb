#include "platform/work_area.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/field_codec.h"
#include "platform/file_names.h"
#include "platform/strings.h"
#include "platform/work_area_state.h"

namespace platform {
namespace {

// A whole number from a field value, held to a range that any int holds.
int to_int(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

}  // namespace

WorkArea::WorkArea(Database& db, int number)
    : db_(db), number_(number), state_(std::make_unique<State>()) {}

WorkArea::~WorkArea() { close(); }

bool WorkArea::used() const { return state_->table != nullptr; }

std::string WorkArea::alias() const {
  return used() ? state_->alias : std::string();
}

// ---- Tables -----------------------------------------------------------------

void WorkArea::use(std::string_view name) {
  close();
  std::string path = with_extension(name, kTableExtension);
  std::unique_ptr<TableFile> table;
  Status status = TableFile::open(path, &table);
  if (!status.ok()) {
    if (!status.is_not_found()) {
      raise_error(ErrorKind::kRuntime, kOpenErrorCode,
                  status.message().empty() ? path : status.message());
    }
    return;
  }
  State& s = *state_;
  s.table = std::move(table);
  s.alias = base_name(path);
  keep_marks_where_the_database_does(db_, *s.table);
  s.blank.assign(static_cast<size_t>(std::max(s.table->record_length(), 1)),
                 ' ');
  s.found = false;
  if (s.table->record_count() > 0) {
    s.recno = 1;
    s.eof = false;
  } else {
    s.recno = 1;
    s.eof = true;
  }
}

void WorkArea::close() {
  State& s = *state_;
  if (!s.table) return;
  if (s.dirty) {
    s.table->count_record_write();
    s.dirty = false;
  }
  s.table->close();
  s.table.reset();
  s.index.reset();
  s.entry = Index::kNone;
  s.index_path.clear();
  s.index_key = IndexKey{};
  s.filter.reset();
  s.relation = nullptr;
  s.found = false;
  s.eof = true;
  s.recno = 1;
  s.alias.clear();
}

void WorkArea::create_structure(std::string_view name) {
  create(name, {{"field_name", 'C', 10, 0},
                {"field_type", 'C', 1, 0},
                {"field_len", 'N', 3, 0},
                {"field_dec", 'N', 4, 0}});
}

void WorkArea::create_from(std::string_view name,
                           std::string_view description) {
  close();
  use(description);
  if (!require(*this)) return;
  int name_pos = field_pos("field_name");
  int type_pos = field_pos("field_type");
  int len_pos = field_pos("field_len");
  int dec_pos = field_pos("field_dec");
  std::vector<FieldSpec> fields;
  const TableFile& t = *state_->table;
  for (uint32_t k = 1; k <= t.record_count(); ++k) {
    FieldSpec f;
    if (name_pos >= 0) f.name = std::string(t.field_text(k, name_pos));
    if (type_pos >= 0) {
      std::string type = alltrim(t.field_text(k, type_pos));
      f.type = type.empty() ? ' ' : type[0];
    }
    if (len_pos >= 0) f.width = to_int(read_numeric(t.field_text(k, len_pos)));
    if (dec_pos >= 0)
      f.decimals = to_int(read_numeric(t.field_text(k, dec_pos)));
    fields.push_back(std::move(f));
  }
  create(name, fields);
}

void WorkArea::create(std::string_view name,
                      const std::vector<FieldSpec>& fields) {
  close();
  std::string path = with_extension(name, kTableExtension);
  std::unique_ptr<TableFile> table;
  Status status = TableFile::create(path, fields, &table);
  // The table layer has raised the creation errors and those of the file.
  if (!status.ok() || !table) return;
  State& s = *state_;
  s.table = std::move(table);
  s.alias = base_name(path);
  keep_marks_where_the_database_does(db_, *s.table);
  s.blank.assign(static_cast<size_t>(std::max(s.table->record_length(), 1)),
                 ' ');
  s.recno = 1;
  s.eof = true;
}

// ---- Moving -----------------------------------------------------------------

void WorkArea::stand_on(uint32_t recno) {
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  s.record_read = false;
  s.recno = recno;
  s.eof = false;
  s.entry = Index::kNone;
  move_related();
}

void WorkArea::stand_at_end() {
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  s.recno = s.table->record_count() + 1;
  s.eof = true;
  s.entry = Index::kNone;
  move_related();
}

void WorkArea::move_related() {
  State& s = *state_;
  WorkArea* target = s.relation;
  if (target == nullptr || !target->used() || target->state_->moving) return;
  s.moving = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{s.moving};
  if (s.eof) {
    target->stand_at_end();
  } else if (s.recno > target->state_->table->record_count()) {
    target->stand_at_end();
  } else {
    target->stand_on(s.recno);
  }
}

bool WorkArea::visible() {
  State& s = *state_;
  if (!s.filter || !s.filter->test) return true;
  CurrentArea current(db_.current_, number_);
  return s.filter->test();
}

bool WorkArea::meets(const Condition* condition) {
  if (condition == nullptr || !condition->test) return true;
  CurrentArea current(db_.current_, number_);
  return condition->test();
}

uint32_t WorkArea::first_in_order() const {
  const State& s = *state_;
  if (s.index) return s.index->size() > 0 ? s.index->record(0) : 0;
  return s.table->record_count() > 0 ? 1 : 0;
}

uint32_t WorkArea::next_in_order(uint32_t recno) const {
  const State& s = *state_;
  if (s.index) {
    const bool known = recno == s.recno && s.entry != Index::kNone;
    uint32_t pos = known ? s.entry : s.index->position(recno);
    if (pos == Index::kNone || pos + 1 >= s.index->size()) return 0;
    return s.index->record(pos + 1);
  }
  return recno < s.table->record_count() ? recno + 1 : 0;
}

void WorkArea::settle_from(uint32_t recno) {
  State& s = *state_;
  // Stands on each candidate in turn, because the filter reads the fields
  // of the record it tests.
  if (!s.index) {
    while (recno != 0) {
      stand_on(recno);
      if (visible()) return;
      recno = next_in_order(recno);
    }
    stand_at_end();
    return;
  }
  // Through an index the walk goes on entry by entry. In a walk, `recno` is
  // the record of the entry after the current one; otherwise it is looked up.
  const Index& index = *s.index;
  const uint32_t size = index.size();
  uint32_t pos = Index::kNone;
  if (recno != 0) {
    const bool next = s.entry != Index::kNone && s.entry + 1 < size &&
                      index.record(s.entry + 1) == recno;
    pos = next ? s.entry + 1 : index.position(recno);
  }
  // The records of an index order lie scattered over the table: where a
  // filter reads each record, or the caller read the record the walk
  // leaves, ask for one a few entries ahead while this one is tested. A
  // walk that reads no record asks for none.
  const bool read_ahead = s.filter.has_value() || s.record_read;
  // A record of a few cache lines is asked for whole.
  const auto ahead_bytes =
      static_cast<size_t>(std::clamp(s.table->record_length(), 1, 256));
  for (; pos < size; ++pos) {
    if (read_ahead && pos + kWalkReadAhead < size) {
      const char* ahead = s.table->record(index.record(pos + kWalkReadAhead));
      for (size_t at = 0; at < ahead_bytes; at += 64)
        __builtin_prefetch(ahead + at);
      __builtin_prefetch(ahead + ahead_bytes - 1);
    }
    stand_on(index.record(pos));
    s.entry = pos;
    if (visible()) return;
  }
  stand_at_end();
}

// ---- Records and navigation -------------------------------------------------

void WorkArea::append_blank() {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  stand_on(append_record(*s.table));
}

uint32_t WorkArea::recno() const {
  if (!require(*this)) return 0;
  return state_->eof ? state_->table->record_count() + 1 : state_->recno;
}

uint32_t WorkArea::reccount() const {
  if (!require(*this)) return 0;
  return state_->table->record_count();
}

bool WorkArea::eof() const {
  // An empty area counts as at its end, so that a walk over a table that
  // could not be opened ends after its error instead of looping for ever.
  if (!require(*this)) return true;
  return state_->eof;
}

void WorkArea::go_top() {
  if (!require(*this)) return;
  settle_from(first_in_order());
}

void WorkArea::go_to(int64_t n) {
  if (!require(*this)) return;
  if (n < 1 || n > static_cast<int64_t>(state_->table->record_count())) {
    stand_at_end();
  } else {
    stand_on(static_cast<uint32_t>(n));
  }
}

void WorkArea::skip() {
  if (!require(*this)) return;
  State& s = *state_;
  if (s.eof) {
    stand_at_end();
    return;
  }
  settle_from(next_in_order(s.recno));
}

bool WorkArea::deleted() const {
  if (!require(*this)) return false;
  return !state_->eof && state_->table->deleted(state_->recno);
}

void WorkArea::mark() {
  if (!require(*this)) return;
  if (!state_->eof) state_->table->set_deletion(state_->recno, '*');
}

void WorkArea::recall() {
  if (!require(*this)) return;
  if (!state_->eof) state_->table->set_deletion(state_->recno, ' ');
}

void WorkArea::pack() {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  Status status = s.table->pack();
  if (!status.ok()) {
    if (status.is_io_error()) {
      raise_write_error(s.table->path());
    } else {
      raise_error(ErrorKind::kRuntime, kOpenErrorCode, status.message());
    }
  }
  if (s.index) {
    // The index keeps its key, its file and its unique option.
    bool unique = s.index->unique();
    build_index(s.index_path, s.index_key, unique);
  }
  go_top();
}

// ---- Filters and relations --------------------------------------------------

void WorkArea::set_filter(Condition condition) {
  if (!require(*this)) return;
  state_->filter = std::move(condition);
}

void WorkArea::clear_filter() {
  if (!require(*this)) return;
  state_->filter.reset();
}

const Condition* WorkArea::filter() const {
  if (!used() || !state_->filter) return nullptr;
  return &*state_->filter;
}

void WorkArea::set_relation(WorkArea& target) {
  if (!require(*this)) return;
  state_->relation = &target;
  move_related();
}

}  // namespace platform
