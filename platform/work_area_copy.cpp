#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/field_codec.h"
#include "platform/field_store.h"
#include "platform/file_names.h"
#include "platform/parallel.h"
#include "platform/record_scan.h"
#include "platform/work_area.h"
#include "platform/work_area_state.h"

namespace platform {
namespace {

// A line of an imported text file holds at most the record's width without
// the deletion byte, plus 2 per field, plus this, less 1.
constexpr size_t kImportLineSlack = 1024;
constexpr char kCtrlZ = 26;
// A copy on every core builds this many parts in memory at a time, then
// writes them.
constexpr size_t kCopyBatchParts = 64;

}  // namespace

// ---- Copies and import ------------------------------------------------------

// Whether every numeric field of record k of `table` stores as itself, so
// that the record copies byte for byte.
static bool copies_as_it_stands(const TableFile& table, uint32_t k) {
  const auto& fields = table.fields();
  for (size_t pos = 0; pos < fields.size(); ++pos) {
    if (fields[pos].type != 'N') continue;
    if (!stores_as_itself(table.field_text(k, static_cast<int>(pos)),
                          fields[pos]))
      return false;
  }
  return true;
}

// Copies the fields of record k of `from` into `rec`, a record of `to`,
// which has the same fields. A numeric text that does not store as itself
// is read and stored again, with the overflow errors that brings. With
// `quiet`, raises nothing: returns false at the first number too wide for
// its field, whose error a copy that raises must report.
static bool copy_fields(const TableFile& from, uint32_t k, TableFile& to,
                        char* rec, bool quiet = false) {
  const int fields = static_cast<int>(from.fields().size());
  for (int pos = 0; pos < fields; ++pos) {
    const FieldSpec& f = from.fields()[static_cast<size_t>(pos)];
    std::string_view text = from.field_text(k, pos);
    if (f.type == 'N' && !stores_as_itself(text, f)) {
      if (f.decimals == 0 &&
          store_left_aligned(text, rec + to.field_offset(pos)))
        continue;
      const double number = read_numeric(text);
      if (!quiet) {
        store_field(to, rec, pos, Value::real(number, f.decimals, f.width));
        continue;
      }
      if (!store_number(to, rec, pos, number)) return false;
    } else {
      std::memcpy(rec + to.field_offset(pos), text.data(), text.size());
    }
  }
  return true;
}

// The empty copy of `table` at `name` (".dbf" added to a bare name); null,
// with the error raised, when it cannot be made. Fields of other types in a
// table another program wrote go along as they stand; only character and
// numeric fields are ever read.
static std::unique_ptr<TableFile> create_copy(const TableFile& table,
                                              std::string_view name,
                                              const Database& db) {
  std::string path = with_extension(name, kTableExtension);
  // Creation replaces what stands at the name, but refuses, leaving the file
  // as it is, fields that its checks reject (a table another program wrote
  // may hold such names or sizes): the name is freed first so that no
  // earlier copy stands there then.
  erase_file(path);
  std::unique_ptr<TableFile> target;
  Status status = TableFile::create(path, table.fields(), &target, true);
  if (!status.ok() || !target) return nullptr;
  // A copy whose marks the run keeps in memory carries them there.
  keep_marks_where_the_database_does(db, *target);
  return target;
}

// Appends to `target` a copy of record `recno` of `from`, the mark carried
// over. A record the copy could not grow for is dropped (append_record).
static void append_copy(const TableFile& from, uint32_t recno,
                        TableFile& target) {
  const uint32_t k = append_record(target);
  char* rec = target.record_for_update(k);
  copy_fields(from, recno, target, rec);
  target.count_record_write();
  // The copy carries the marks over: a marked record is written whole with
  // its mark (counted as the mark's write), after the records changed
  // before it, so that closing the copy has no mark left to store. Writing
  // ends the changed record's pointer, so the record goes from a copy of
  // its bytes. A dropped record's mark is counted all the same.
  if (from.deleted(recno)) {
    if (k > target.record_count()) {
      target.set_deletion(k, '*');
    } else {
      std::string marked(rec, static_cast<size_t>(target.record_length()));
      marked[0] = '*';
      target.write_record(k, marked.data());
    }
  }
  target.reached(k);
}

void WorkArea::copy_to(std::string_view name, const Condition* condition) {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  std::unique_ptr<TableFile> target = create_copy(*s.table, name, db_);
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
  std::unique_ptr<TableFile> target = create_copy(table, name, db_);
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

  // The records are copied a batch at a time: the batch is built in memory
  // on every core, each record its fields' bytes (numbers that do not copy
  // as they stand stored anew) and the mark, and its records reach the end
  // of the copy in one write, their writes counted as the walk of copy_to
  // counts them, three a record. A record with a number too wide for its
  // field is copied alone as copy_to copies it, raising the overflow error
  // at the same point of the copy; the records around it are written in one
  // write each side.
  const size_t per_part = listed_per_part(table, marked.size());
  const size_t per_batch = kCopyBatchParts * per_part;
  const auto length = static_cast<size_t>(target->record_length());
  size_t done = 0;
  bool grows = true;
  std::vector<char> records;
  std::vector<char> loud;  // the records of the batch that raise an error
  while (done < marked.size() && grows) {
    const size_t want = std::min(per_batch, marked.size() - done);
    const uint32_t* batch = marked.data() + done;
    records.resize(want * length);
    loud.assign(want, 0);
    scan_listed(table, batch, want, per_part, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        char* rec = records.data() + i * length;
        if (same_records && copies_as_it_stands(table, batch[i])) {
          std::memcpy(rec, table.record(batch[i]), length);
        } else if (!copy_fields(table, batch[i], *target, rec, true)) {
          loud[i] = 1;
          continue;
        }
        rec[0] = '*';
      }
    });
    for (size_t i = 0; i < want && grows;) {
      size_t quiet = 0;
      while (i + quiet < want && loud[i + quiet] == 0) ++quiet;
      grows = target->append_records(records.data() + i * length,
                                     static_cast<uint32_t>(quiet));
      if (!grows) break;
      for (size_t w = 0; w < 2 * quiet; ++w) target->count_record_write();
      i += quiet;
      done += quiet;
      if (i < want) {
        append_copy(table, batch[i++], *target);
        ++done;
      }
    }
  }
  // A copy that could not grow goes on one record at a time, as copy_to.
  for (size_t i = done; i < marked.size(); ++i)
    append_copy(table, marked[i], *target);
  stand_at_end();
  target->close();
}

void WorkArea::append_from_text(std::string_view file) {
  if (!require(*this)) return;
  std::optional<std::string> bytes =
      read_whole_file(with_extension(file, kTextExtension));
  if (!bytes) return;
  State& s = *state_;
  const auto& fields = s.table->fields();
  const size_t width =
      static_cast<size_t>(std::max(s.table->record_length() - 1, 0));
  const size_t max_line = width + 2 * fields.size() + kImportLineSlack - 1;
  std::string_view rest = *bytes;
  std::string line;
  while (!rest.empty()) {
    size_t take = std::min(rest.size(), max_line);
    size_t lf = rest.substr(0, take).find('\n');
    if (lf != std::string_view::npos) take = lf + 1;
    std::string_view text = rest.substr(0, take);
    rest.remove_prefix(take);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' ||
                             text.back() == kCtrlZ)) {
      text.remove_suffix(1);
    }
    line.assign(text.substr(0, width));
    line.resize(width, ' ');

    append_blank();
    char* rec = s.table->record_for_update(s.recno);
    size_t at = 0;
    for (size_t pos = 0; pos < fields.size() && at < width; ++pos) {
      size_t w = static_cast<size_t>(fields[pos].width);
      std::memcpy(rec + s.table->field_offset(static_cast<int>(pos)),
                  line.data() + at, std::min(w, width - at));
      at += w;
    }
    s.dirty = true;
  }
}

}  // namespace platform
