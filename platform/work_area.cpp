#include "platform/work_area.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/error_codes.h"
#include "platform/field_codec.h"
#include "platform/file_names.h"
#include "platform/index.h"
#include "platform/parallel.h"
#include "platform/record_scan.h"
#include "platform/strings.h"
#include "platform/table_file.h"

namespace platform {
namespace {

// A line of an imported text file holds at most the record's width without
// the deletion byte, plus 2 per field, plus this, less 1.
constexpr size_t kImportLineSlack = 1024;
constexpr char kCtrlZ = 26;
// How many entries ahead of the one tested a walk through an index asks for
// its record to be read into the cache.
constexpr uint32_t kReadAhead = 16;
// How many records ahead of the one whose key is read an index build asks
// for a record to be read into the cache, within the range of records that
// one thread reads.
constexpr uint32_t kKeyReadAhead = 32;
// A copy on every core builds this many parts in memory at a time, then
// writes them.
constexpr size_t kCopyBatchParts = 64;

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

// A whole number from a field value, held to a range that any int holds.
int to_int(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

// Stores `value` into field `pos` of the record `rec` (the deletion byte
// first), raising the overflow and type errors. Returns false when nothing
// was stored.
bool store_field(const TableFile& table, char* rec, int pos, const Value& value) {
  const FieldSpec& f = table.fields()[static_cast<size_t>(pos)];
  char* dest = rec + table.field_offset(pos);
  std::string text;
  if (f.type == 'N') {
    if (!value.is_number()) {
      raise_error(ErrorKind::kRuntime, kFieldOverflowCode,
                  "FieldPut() or REPLACE...: numeric field " + f.name + " takes no " +
                      (value.is_string() ? "text" : "value of this kind"));
      return false;
    }
    double v = value.number().value();
    if (!format_numeric(v, f.width, f.decimals, &text)) {
      raise_error(ErrorKind::kRuntime, kFieldOverflowCode,
                  numeric_overflow_description(v, f.width, f.decimals));
      text.assign(static_cast<size_t>(f.width), ' ');  // the field left blank
    }
  } else {
    if (!value.is_string()) {
      raise_error(ErrorKind::kRuntime, kFieldOverflowCode,
                  "FieldPut() or REPLACE...: character field " + f.name + " takes no " +
                      (value.is_number() ? "number" : "value of this kind"));
      return false;
    }
    if (!format_character(value.text(), f.width, &text)) {
      raise_error(ErrorKind::kRuntime, kFieldOverflowCode,
                  character_overflow_description(value.text(), f.width));
    }
  }
  text.resize(static_cast<size_t>(f.width), ' ');
  std::memcpy(dest, text.data(), text.size());
  return true;
}

// Whether the stored text of a numeric field without decimals reads back and
// stores again as itself: blanks, an optional minus, then digits without a
// leading zero ("0" alone aside), at most 15 of them so that a double holds
// the number exactly. Copies take such a text as it stands.
bool stores_as_itself(std::string_view text, const FieldSpec& f) {
  if (f.decimals != 0) return false;
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  const size_t digits = text.size() - i;
  if (digits == 0 || digits > 15) return false;
  if (text[i] == '0' && (digits > 1 || negative)) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The number a numeric field's stored text reads as, as read_numeric reads
// it. The common text, blanks, an optional minus and up to 15 digits, is
// read here at once: every digit of such a number is exact in a double.
double stored_number(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  const bool negative = i < n && text[i] == '-';
  if (negative) ++i;
  const size_t digits = n - i;
  if (digits == 0 || digits > 15) return read_numeric(text);
  uint64_t whole = 0;
  for (; i < n; ++i) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
    if (d > 9) return read_numeric(text);
    whole = whole * 10 + d;
  }
  if (whole == 0) return 0.0;  // "-0" reads as a plain zero
  const auto value = static_cast<double>(whole);
  return negative ? -value : value;
}

}  // namespace

// ---- The state of one area ---------------------------------------------------

struct WorkArea::State {
  std::unique_ptr<TableFile> table;
  std::string alias;
  uint32_t recno = 1;
  bool eof = true;
  // The current record has assigned fields not yet counted as written.
  bool dirty = false;
  std::unique_ptr<Index> index;
  // The current record's entry in the index, when a walk through the index
  // stands on it; kNone after any other move.
  uint32_t entry = Index::kNone;
  std::string index_path;
  IndexKey index_key;
  std::optional<Condition> filter;
  WorkArea* relation = nullptr;
  bool found = false;
  // Set while this area moves, so that a relation loop ends.
  bool moving = false;
  // A field of the current record was read since the area last moved: a
  // walk that reads its records.
  bool record_read = false;
  std::string blank;  // one blank record, read at the end of the table
};

namespace {

// Makes an area current for the time of a condition or an expression, and
// gives the previous one back however the evaluation ends.
class CurrentArea {
 public:
  CurrentArea(int& current, int area) : current_(current), saved_(current) { current = area; }
  ~CurrentArea() { current_ = saved_; }
  CurrentArea(const CurrentArea&) = delete;
  CurrentArea& operator=(const CurrentArea&) = delete;

 private:
  int& current_;
  int saved_;
};

const FieldSpec& no_field() {
  static const FieldSpec blank{};
  return blank;
}

}  // namespace

WorkArea::WorkArea(Database& db, int number)
    : db_(db), number_(number), state_(std::make_unique<State>()) {}

WorkArea::~WorkArea() { close(); }

bool WorkArea::used() const { return state_->table != nullptr; }

std::string WorkArea::alias() const { return used() ? state_->alias : std::string(); }

// Raises 322 on an empty area; true when a table is open.
static bool require(const WorkArea& area) {
  if (area.used()) return true;
  raise_error(ErrorKind::kRuntime, kNoDatabaseCode, std::string(kNoDatabaseText));
  return false;
}

// ---- Tables ------------------------------------------------------------------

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
  s.blank.assign(static_cast<size_t>(std::max(s.table->record_length(), 1)), ' ');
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

void WorkArea::create_from(std::string_view name, std::string_view description) {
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
    if (dec_pos >= 0) f.decimals = to_int(read_numeric(t.field_text(k, dec_pos)));
    fields.push_back(std::move(f));
  }
  create(name, fields);
}

void WorkArea::create(std::string_view name, const std::vector<FieldSpec>& fields) {
  close();
  std::string path = with_extension(name, kTableExtension);
  std::unique_ptr<TableFile> table;
  Status status = TableFile::create(path, fields, &table);
  // The table layer has raised the creation errors and those of the file.
  if (!status.ok() || !table) return;
  State& s = *state_;
  s.table = std::move(table);
  s.alias = base_name(path);
  s.blank.assign(static_cast<size_t>(std::max(s.table->record_length(), 1)), ' ');
  s.recno = 1;
  s.eof = true;
}

// ---- Moving ------------------------------------------------------------------

// Counts the write of a record whose fields were assigned, as the area
// leaves it.
static void leave_record(TableFile& table, bool& dirty) {
  if (!dirty) return;
  table.count_record_write();
  dirty = false;
}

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
  const auto ahead_bytes = static_cast<size_t>(std::clamp(s.table->record_length(), 1, 256));
  for (; pos < size; ++pos) {
    if (read_ahead && pos + kReadAhead < size) {
      const char* ahead = s.table->record(index.record(pos + kReadAhead));
      for (size_t at = 0; at < ahead_bytes; at += 64) __builtin_prefetch(ahead + at);
      __builtin_prefetch(ahead + ahead_bytes - 1);
    }
    stand_on(index.record(pos));
    s.entry = pos;
    if (visible()) return;
  }
  stand_at_end();
}

// ---- Records and navigation --------------------------------------------------

void WorkArea::append_blank() {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  s.table->append_blank();
  stand_on(s.table->record_count());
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
      raise_write_error();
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

// ---- Fields ------------------------------------------------------------------

int WorkArea::field_count() const {
  if (!require(*this)) return 0;
  return static_cast<int>(state_->table->fields().size());
}

int WorkArea::field_pos(std::string_view name) const {
  if (!require(*this)) return -1;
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

bool WorkArea::valid_field(int pos, std::string_view name) const {
  if (pos >= 0 && pos < static_cast<int>(state_->table->fields().size())) return true;
  raise_error(ErrorKind::kRuntime, kNoFieldCode,
              "field '" + (name.empty() ? std::to_string(pos + 1) : std::string(name)) +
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
  if (f.type == 'N') return Value::real(stored_number(text), f.decimals, f.width);
  return Value(text);
}

std::string_view WorkArea::raw(int pos) const {
  if (!require(*this)) return {};
  State& s = *state_;
  const auto& fields = s.table->fields();
  if (pos < 0 || pos >= static_cast<int>(fields.size())) return {};
  size_t width = static_cast<size_t>(fields[static_cast<size_t>(pos)].width);
  if (s.eof) return std::string_view(s.blank).substr(0, std::min(width, s.blank.size()));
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
  if (s.eof) return;  // no record to assign at the end
  s.table->reached(s.recno);
  char* rec = s.table->record_for_update(s.recno);
  if (store_field(*s.table, rec, pos, value)) s.dirty = true;
}

// ---- Record passes -----------------------------------------------------------

std::vector<uint32_t> WorkArea::marked_records() const {
  if (!require(*this)) return {};
  const TableFile& t = *state_->table;
  std::vector<uint32_t> marked;
  for (uint32_t k = 1; k <= t.record_count(); ++k) {
    if (t.deleted(k)) marked.push_back(k);
  }
  return marked;
}

std::vector<Value> WorkArea::values_of(int pos, const std::vector<uint32_t>& recnos) const {
  if (!require(*this)) return {};
  if (!valid_field(pos, {})) return std::vector<Value>(recnos.size());
  const TableFile& t = *state_->table;
  const FieldSpec& f = t.fields()[static_cast<size_t>(pos)];
  std::vector<Value> values(recnos.size());
  scan_listed(t, recnos.data(), recnos.size(), listed_per_part(t, recnos.size()),
              [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                  const std::string_view text = t.field_text(recnos[i], pos);
                  values[i] = f.type == 'N'
                                  ? Value::real(stored_number(text), f.decimals, f.width)
                                  : Value(text);
                }
              });
  return values;
}

void WorkArea::replace_all(std::string_view field_name, const std::function<Value()>& value) {
  if (!require(*this)) return;
  int pos = field_pos(field_name);
  if (!valid_field(pos, field_name)) return;
  for (go_top(); !state_->eof; skip()) {
    Value v;
    {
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
  for (go_top(); !state_->eof; skip()) recall();
}

Value WorkArea::sum(const std::function<Value()>& expression) {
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

// ---- Indexes -----------------------------------------------------------------

// Whether an index on `key` builds in `area` without an error, and so reads
// every record of its table: every field is there, and the fields are all
// numeric, or all character fields and not negated.
static bool builds_cleanly(const WorkArea& area, const IndexKey& key) {
  if (key.fields.empty()) return false;
  size_t numerics = 0;
  for (const std::string& name : key.fields) {
    const int pos = area.field_pos(name);
    if (pos < 0) return false;
    numerics += area.field(pos).type == 'N';
  }
  if (numerics == key.fields.size()) return true;
  return numerics == 0 && !key.negate;
}

void WorkArea::index_on(std::string_view file, const IndexKey& key, KeysRead* keys_read,
                        const std::vector<double>* known) {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  // Marks that may differ from a file whose deletion bytes are not yet read
  // are written by the build's pass over every record, when the key is one
  // that builds without an error; otherwise here, reading the bytes first.
  if (s.table->marks_unsettled() && builds_cleanly(*this, key)) {
    s.table->flush_header(true);
    s.index.reset();
    s.entry = Index::kNone;
    s.index_path.clear();
    s.index_key = IndexKey{};
  } else {
    close_indexes();
  }
  build_index(with_extension(file, kIndexExtension), key, db_.unique, keys_read, known);
  go_top();
}

void WorkArea::build_index(const std::string& path, const IndexKey& key, bool unique,
                           KeysRead* keys_read, const std::vector<double>* known) {
  State& s = *state_;
  TableFile& t = *s.table;
  const uint32_t n = t.record_count();
  s.index.reset();
  s.entry = Index::kNone;
  // The numeric fields to read along with the key.
  std::vector<int> also;
  if (keys_read != nullptr) {
    keys_read->entries.clear();
    keys_read->numbers.clear();
    keys_read->order.clear();
    keys_read->also_numbers.assign(keys_read->also.size(), {});
    for (const std::string& name : keys_read->also) {
      const int pos = field_pos(name);
      also.push_back(pos >= 0 && t.fields()[static_cast<size_t>(pos)].type == 'N' ? pos : -1);
    }
  }
  for (size_t i = 0; i < also.size(); ++i) {
    if (also[i] >= 0) keys_read->also_numbers[i].resize(n);
  }
  // Reads the fields to read along with the key of record k.
  auto read_also = [&](uint32_t k, const char* rec) {
    for (size_t i = 0; i < also.size(); ++i) {
      if (also[i] < 0) continue;
      const auto w = static_cast<size_t>(t.fields()[static_cast<size_t>(also[i])].width);
      const std::string_view text(rec + t.field_offset(also[i]), w);
      keys_read->also_numbers[i][k - 1] = stored_number(text);
    }
  };

  // The key's fields and its type, decided once as on a blank record.
  std::vector<int> positions;
  bool failed = false;
  for (const std::string& name : key.fields) {
    int pos = field_pos(name);
    if (!valid_field(pos, name)) {
      failed = true;
      break;
    }
    positions.push_back(pos);
  }
  if (positions.empty()) failed = true;
  bool numeric = false;
  if (!failed) {
    size_t numerics = 0;
    for (int pos : positions) numerics += t.fields()[static_cast<size_t>(pos)].type == 'N';
    if (numerics == positions.size()) {
      numeric = true;
    } else if (numerics > 0) {
      raise_error(ErrorKind::kRuntime, kOperandErrorCode, std::string(kConcatText));
      failed = true;
    } else if (key.negate) {
      raise_error(ErrorKind::kRuntime, kArgumentErrorCode, std::string(kNegateText));
      failed = true;
    }
  }

  std::string table = s.alias;
  // A table that has not yet read its deletion bytes takes them from this
  // pass, which reads every record anyway.
  std::vector<char> flags;
  const bool gather_flags = !failed && t.wants_file_flags();
  if (gather_flags) flags.resize(n);
  if (failed) {
    // A key that cannot be evaluated makes every key equal: record order.
    s.index = Index::character(key.text, table, unique, 0, n, {});
  } else if (numeric) {
    // Several numeric fields add up; the decimals are the largest.
    int decimals = 0;
    for (int pos : positions) decimals = std::max(decimals, t.fields()[static_cast<size_t>(pos)].decimals);
    std::vector<double> keys(n);
    std::vector<double> values(keys_read != nullptr ? n : 0);
    if (known != nullptr && known->size() == n && positions.size() == 1 && !gather_flags &&
        also.empty()) {
      // The one field's values, read by an earlier build.
      run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          const double v = (*known)[i];
          if (!values.empty()) values[i] = v;
          keys[i] = key.negate ? -v : v;
        }
      });
    } else {
      scan_records(t, [&](uint32_t first, uint32_t last) {
        for (uint32_t k = first; k < last; ++k) {
          if (k + kKeyReadAhead < last) __builtin_prefetch(t.record(k + kKeyReadAhead));
          const char* rec = t.record(k);
          if (gather_flags) flags[k - 1] = rec[0];
          // The sum starts from the first value, so that a single field reads
          // as itself (-0 included); the index counts -0 as 0 either way.
          double v = 0.0;
          for (size_t i = 0; i < positions.size(); ++i) {
            const int pos = positions[i];
            const auto w = static_cast<size_t>(t.fields()[static_cast<size_t>(pos)].width);
            const double x = stored_number(std::string_view(rec + t.field_offset(pos), w));
            v = i == 0 ? x : v + x;
          }
          if (!values.empty()) values[k - 1] = v;
          keys[k - 1] = key.negate ? -v : v;
          read_also(k, rec);
        }
      });
    }
    s.index = Index::numeric(key.text, table, unique, decimals, std::move(keys));
    if (keys_read != nullptr) keys_read->numbers = std::move(values);
  } else {
    size_t length = 0;
    for (int pos : positions) length += static_cast<size_t>(t.fields()[static_cast<size_t>(pos)].width);
    std::vector<char> keys(length * n);
    scan_records(t, [&](uint32_t first, uint32_t last) {
      char* out = keys.data() + static_cast<size_t>(first - 1) * length;
      for (uint32_t k = first; k < last; ++k) {
        if (k + kKeyReadAhead < last) __builtin_prefetch(t.record(k + kKeyReadAhead));
        const char* rec = t.record(k);
        if (gather_flags) flags[k - 1] = rec[0];
        for (int pos : positions) {
          size_t w = static_cast<size_t>(t.fields()[static_cast<size_t>(pos)].width);
          std::memcpy(out, rec + t.field_offset(pos), w);
          out += w;
        }
        read_also(k, rec);
      }
    });
    s.index = Index::character(key.text, table, unique, static_cast<int>(length), n,
                               std::move(keys));
  }
  if (gather_flags) t.take_file_flags(std::move(flags));
  if (keys_read != nullptr && !failed) {
    if (keys_read->with_entries) keys_read->entries = s.index->positions();
    if (keys_read->with_order) keys_read->order = s.index->records();
  }
  s.index_path = path;
  s.index_key = key;
  write_whole_file(path, s.index->serialize());
}

void WorkArea::close_indexes() {
  if (!require(*this)) return;
  State& s = *state_;
  s.table->flush_header();
  s.index.reset();
  s.entry = Index::kNone;
  s.index_path.clear();
  s.index_key = IndexKey{};
}

bool WorkArea::seek(const Value& key) {
  if (!require(*this)) return false;
  State& s = *state_;
  uint32_t pos = Index::kNone;
  if (s.index) {
    // The search starts from the current entry: a run that seeks its keys
    // in order finds each near the last.
    const uint32_t near = s.eof ? Index::kNone : s.entry;
    if (key.is_string()) pos = s.index->seek_text(key.text(), near);
    if (key.is_number()) pos = s.index->seek_number(key.number().value(), near);
  }
  auto matches = [&](uint32_t p) {
    return key.is_string() ? s.index->matches_text(p, key.text())
                           : s.index->matches_number(p, key.number().value());
  };
  // With a filter, the first matching entry that the filter lets through.
  while (pos != Index::kNone) {
    stand_on(s.index->record(pos));
    s.entry = pos;
    if (visible()) {
      s.found = true;
      return true;
    }
    ++pos;
    if (pos >= s.index->size() || !matches(pos)) pos = Index::kNone;
  }
  stand_at_end();
  s.found = false;
  return false;
}

int64_t WorkArea::count_key_run(std::string_view text) {
  if (!require(*this)) return 0;
  State& s = *state_;
  if (!s.index || s.index->key_type() != Index::KeyType::kCharacter) return 0;
  const Index& index = *s.index;
  auto same = [&](uint32_t pos) {
    std::string_view key = index.entry_key(pos);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    return key == text;
  };
  int64_t n = 0;
  if (s.filter || s.relation != nullptr) {
    // The filter and the relation go with every move.
    while (!s.eof && s.entry != Index::kNone && same(s.entry)) {
      ++n;
      skip();
    }
    return n;
  }
  if (s.eof || s.entry == Index::kNone) return 0;
  uint32_t pos = s.entry;
  while (pos < index.size() && same(pos)) {
    if (pos + kReadAhead < index.size()) {
      __builtin_prefetch(index.entry_key(pos + kReadAhead).data());
    }
    ++n;
    ++pos;
  }
  if (n == 0) return 0;
  if (pos < index.size()) {
    stand_on(index.record(pos));
    s.entry = pos;
  } else {
    stand_at_end();
  }
  return n;
}

bool WorkArea::found() const {
  if (!require(*this)) return false;
  return state_->found;
}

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

// ---- Copies and import -------------------------------------------------------

// Whether every numeric field of record k of `table` stores as itself, so
// that the record copies byte for byte.
static bool copies_as_it_stands(const TableFile& table, uint32_t k) {
  const auto& fields = table.fields();
  for (size_t pos = 0; pos < fields.size(); ++pos) {
    if (fields[pos].type != 'N') continue;
    if (!stores_as_itself(table.field_text(k, static_cast<int>(pos)), fields[pos])) return false;
  }
  return true;
}

// Copies the fields of record k of `from` into `rec`, a record of `to`,
// which has the same fields. A numeric text that does not store as itself
// is read and stored again, with the overflow errors that brings.
static void copy_fields(const TableFile& from, uint32_t k, TableFile& to, char* rec) {
  const int fields = static_cast<int>(from.fields().size());
  for (int pos = 0; pos < fields; ++pos) {
    const FieldSpec& f = from.fields()[static_cast<size_t>(pos)];
    std::string_view text = from.field_text(k, pos);
    if (f.type == 'N' && !stores_as_itself(text, f)) {
      store_field(to, rec, pos, Value::real(read_numeric(text), f.decimals, f.width));
    } else {
      std::memcpy(rec + to.field_offset(pos), text.data(), text.size());
    }
  }
}

// The empty copy of `table` at `name` (".dbf" added to a bare name); null,
// with the error raised, when it cannot be made. Fields of other types in a
// table another program wrote go along as they stand; only character and
// numeric fields are ever read.
static std::unique_ptr<TableFile> create_copy(const TableFile& table, std::string_view name) {
  std::string path = with_extension(name, kTableExtension);
  // Creation replaces what stands at the name, but refuses, leaving the file
  // as it is, fields that its checks reject (a table another program wrote
  // may hold such names or sizes): the name is freed first so that no
  // earlier copy stands there then.
  erase_file(path);
  std::unique_ptr<TableFile> target;
  Status status = TableFile::create(path, table.fields(), &target, true);
  if (!status.ok() || !target) return nullptr;
  return target;
}

// Appends to `target` a copy of record `recno` of `from`, the mark carried
// over.
static void append_copy(const TableFile& from, uint32_t recno, TableFile& target) {
  target.append_blank();
  uint32_t k = target.record_count();
  char* rec = target.record_for_update(k);
  copy_fields(from, recno, target, rec);
  target.count_record_write();
  // The copy carries the marks over, straight into the record it builds
  // (counted as the mark's write), so that closing the copy has none left
  // to store. Without a record (the copy could not grow) the mark is
  // counted all the same.
  if (from.deleted(recno)) {
    if (k == 0) {
      target.set_deletion(k, '*');
    } else {
      rec[0] = '*';
      target.write_record(k, rec);
    }
  }
  target.reached(k);
}

void WorkArea::copy_to(std::string_view name, const Condition* condition) {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  std::unique_ptr<TableFile> target = create_copy(*s.table, name);
  if (!target) return;
  for (go_top(); !s.eof; skip()) {
    if (!meets(condition)) continue;
    s.table->reached(s.recno);
    append_copy(*s.table, s.recno, *target);
  }
  target->close();
}

void WorkArea::copy_marked_to(std::string_view name) {
  if (!require(*this)) return;
  State& s = *state_;
  // A filter reads the records it tests, and a relation moves with every
  // record: both need the walk.
  if (s.filter || s.relation != nullptr) {
    const Condition marked{[this] { return deleted(); }, "deleted()"};
    copy_to(name, &marked);
    return;
  }
  leave_record(*s.table, s.dirty);
  const TableFile& table = *s.table;
  std::unique_ptr<TableFile> target = create_copy(table, name);
  if (!target) return;
  // A copy has the fields of its table, each as wide, and so its records
  // are the table's, byte for byte, where their numbers copy as they stand.
  const bool same_records = target->record_length() == table.record_length();

  // The marked records in the area's order, found by their marks alone.
  std::vector<uint32_t> marked;
  if (s.index) {
    for (uint32_t pos = 0; pos < s.index->size(); ++pos) {
      const uint32_t recno = s.index->record(pos);
      if (table.deleted(recno)) marked.push_back(recno);
    }
  } else {
    marked = marked_records();
  }

  // The records are copied a batch at a time, up to the first that does not
  // copy as it stands: the batch is built in memory on every core, each
  // record its fields' bytes and the mark, written to the end of the copy at
  // once, and its writes counted as the walk of copy_to counts them, three a
  // record. The rest, if any, are copied one by one as copy_to does, with
  // the errors that converting numbers may raise.
  const size_t per_part = listed_per_part(table, marked.size());
  const size_t per_batch = kCopyBatchParts * per_part;
  const auto length = static_cast<size_t>(target->record_length());
  size_t done = 0;
  bool slow = false;
  std::vector<char> records;
  while (done < marked.size() && !slow) {
    const size_t want = std::min(per_batch, marked.size() - done);
    const uint32_t* batch = marked.data() + done;
    // The pages are read again for the copy; the system's cache keeps them,
    // so that costs little, and the batch need not stay mapped meanwhile.
    std::vector<size_t> first_slow(parts_of(want, per_part), want);
    scan_listed(table, batch, want, per_part, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        if (!copies_as_it_stands(table, batch[i])) {
          first_slow[begin / per_part] = i;
          break;
        }
      }
    });
    const size_t fast = *std::min_element(first_slow.begin(), first_slow.end());
    slow = fast < want;
    records.resize(fast * length);
    scan_listed(table, batch, fast, per_part, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        char* rec = records.data() + i * length;
        if (same_records) {
          std::memcpy(rec, table.record(batch[i]), length);
        } else {
          copy_fields(table, batch[i], *target, rec);
        }
        rec[0] = '*';
      }
    });
    if (!target->append_records(records.data(), static_cast<uint32_t>(fast))) break;
    for (size_t i = 0; i < 2 * fast; ++i) target->count_record_write();
    done += fast;
  }
  for (size_t i = done; i < marked.size(); ++i) append_copy(table, marked[i], *target);
  stand_at_end();
  target->close();
}

void WorkArea::append_from_text(std::string_view file) {
  if (!require(*this)) return;
  std::optional<std::string> bytes = read_whole_file(with_extension(file, kTextExtension));
  if (!bytes) return;
  State& s = *state_;
  const auto& fields = s.table->fields();
  const size_t width = static_cast<size_t>(std::max(s.table->record_length() - 1, 0));
  const size_t max_line = width + 2 * fields.size() + kImportLineSlack - 1;
  std::string_view rest = *bytes;
  std::string line;
  while (!rest.empty()) {
    size_t take = std::min(rest.size(), max_line);
    size_t lf = rest.substr(0, take).find('\n');
    if (lf != std::string_view::npos) take = lf + 1;
    std::string_view text = rest.substr(0, take);
    rest.remove_prefix(take);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == kCtrlZ)) {
      text.remove_suffix(1);
    }
    line.assign(text.substr(0, width));
    line.resize(width, ' ');

    append_blank();
    char* rec = s.table->record_for_update(s.recno);
    size_t at = 0;
    for (size_t pos = 0; pos < fields.size() && at < width; ++pos) {
      size_t w = static_cast<size_t>(fields[pos].width);
      std::memcpy(rec + s.table->field_offset(static_cast<int>(pos)), line.data() + at,
                  std::min(w, width - at));
      at += w;
    }
    s.dirty = true;
  }
}

// ---- Database ----------------------------------------------------------------

Database::Database() {
  for (int n = 1; n <= kAreas; ++n) areas_.push_back(std::make_unique<WorkArea>(*this, n));
}

Database::~Database() { close_all(); }

WorkArea& Database::select(int n) {
  current_ = std::clamp(n, 1, kAreas);
  return *areas_[static_cast<size_t>(current_ - 1)];
}

WorkArea& Database::area(int n) {
  assert(n >= 1 && n <= kAreas);
  return *areas_[static_cast<size_t>(std::clamp(n, 1, kAreas) - 1)];
}

WorkArea& Database::current() { return *areas_[static_cast<size_t>(current_ - 1)]; }

void Database::close_all() {
  for (auto& area : areas_) area->close();
}

}  // namespace platform
