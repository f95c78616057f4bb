// Work areas over DBF tables: the four numbered areas of the run, each with
// at most one open table and, with it, its current record, controlling index,
// filter, relation and last seek result.
//
// Stage code works the way the run reads: select an area, open a table, walk
// it, read and assign fields, mark, pack, index, seek, copy. A Database owns
// the four areas and the layer's settings; a WorkArea belongs to its Database
// and is valid as long as it.
//
// Errors (a missing table, a damaged file, a field overflow, a missing field)
// are raised through error.h; when the user goes on, the operation gives its
// fallback. Every operation on an empty area raises 322 "No database opened"
// and has no effect (reads give nil, tests give false, counts give 0).
//
// The implementation is split by concept: work_area.cpp (tables, moving,
// navigation, filters and relations), work_area_fields.cpp,
// work_area_passes.cpp (passes over the records), work_area_index.cpp
// (indexes and seeks) and work_area_copy.cpp (copies and import), sharing
// the area's inner state through work_area_state.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "platform/field_spec.h"
#include "platform/low_file.h"  // file_exists, erase_file
#include "platform/value.h"

namespace platform {

class TableFile;  // the open DBF file (table_file.h)

// A condition kept with its text, evaluated at every visibility test.
struct Condition {
  std::function<bool()> test;
  std::string text;
};

// The key of an index: the named fields of the area's table joined (character
// fields, as stored, trailing blanks included) or one numeric field, negated
// for a descending order. `text` is the key text stored with the index, such
// as "city +country", " -desc", "py".
struct IndexKey {
  std::string text;
  std::vector<std::string> fields;
  bool negate = false;
};

// What an index build read of every record, kept for a stage that needs the
// same keys again, so that it need not read the table once more. Left empty
// when the key cannot be evaluated.
struct KeysRead {
  // Whether the entries, and the order, are kept.
  bool with_entries = true;
  bool with_order = false;
  // The entry of record k at k - 1 (Index::position): in a unique index,
  // records with equal keys share one entry.
  std::vector<uint32_t> entries;
  // The records of the entries in the index's order (Index::record).
  std::vector<uint32_t> order;
  // Numeric fields that the build reads along with the key, and what it
  // read of them, field also[i] of record k at also_numbers[i][k - 1]
  // (empty for a field that is not there or not numeric).
  std::vector<std::string> also;
  std::vector<std::vector<double>> also_numbers;
  // Numeric keys: the values of the key's fields added up, as read and not
  // negated, record k at k - 1. Empty for character keys.
  std::vector<double> numbers;
};

class WorkArea {
 public:
  WorkArea(Database& db, int number);
  ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  int number() const { return number_; }
  bool used() const;
  // Base name of the open table ("ucities"), empty when the area is empty.
  std::string alias() const;

  // ---- Tables --------------------------------------------------------------
  // Opens the table (".dbf" added to a bare name) for exclusive use, in place
  // of the one open here. A missing file leaves the area empty, silently; a
  // damaged file raises an error naming the file and leaves it empty.
  void use(std::string_view name);
  void close();
  // Creates an empty structure description and opens it here.
  void create_structure(std::string_view name);
  // Creates `name` from the fields the description table lists, every record
  // in record order, marks ignored; the new table is open here, empty.
  void create_from(std::string_view name, std::string_view description);
  // Creates `name` with these fields (the creation checks and errors) and
  // opens it here.
  void create(std::string_view name, const std::vector<FieldSpec>& fields);

  // ---- Records and navigation
  // ------------------------------------------------
  // Adds a blank record after the last and stands on it. When the table
  // cannot grow, the record is dropped and the area stands after the last
  // record, which reads blank and where stores and marks reach no file.
  void append_blank();
  uint32_t recno() const;     // record count + 1 at the end
  uint32_t reccount() const;  // every record, marked or not, visible or not
  bool eof() const;
  void go_top();              // first visible record in the area's order
  void go_to(int64_t recno);  // that record, visible or not; the end if none
  void skip();                // next visible record in the area's order
  bool deleted() const;
  void mark();    // deletion byte "*"
  void recall();  // deletion byte blank
  void pack();    // removes marked records; open index rebuilt and kept

  // ---- Fields
  // ----------------------------------------------------------------
  int field_count() const;
  // 0-based position of a field (case-insensitive), -1 when absent.
  int field_pos(std::string_view name) const;
  const FieldSpec& field(int pos) const;
  // The current record's value: a string (full stored text) or a number with
  // the field's width and decimals. At the end every field reads blank (0).
  // A missing field raises error 306 and gives nil.
  Value get(std::string_view name) const;
  Value get(int pos) const;
  // The stored bytes of a field in the current record (blanks at the end).
  std::string_view raw(int pos) const;
  // A numeric field read by the layer's own algorithm (blank reads 0).
  double number(int pos) const;
  // Stores the value (overflow errors 205; a mismatched kind raises an error).
  void put(std::string_view name, const Value& value);
  void put(int pos, const Value& value);

  // ---- Reads of many records at once, on every core
  // --------------------------- The marked records, visible or not, in record
  // order, from the marks alone; the area does not move.
  std::vector<uint32_t> marked_records() const;
  // The values of field `pos` in the records `recnos`, as get() reads them;
  // the area does not move. A missing field raises error 306 once and
  // gives nil for every record.
  std::vector<Value> values_of(int pos,
                               const std::vector<uint32_t>& recnos) const;

  // ---- Record passes: from the first visible record to the end
  // ---------------
  void replace_all(std::string_view field, const std::function<Value()>& value);
  void delete_all(const Condition* condition = nullptr);
  void recall_all();
  // Clears the mark of every record of the table at once, whatever the
  // filter, index or relation, without moving the area or reading a record.
  void recall_marks();
  Value sum(const std::function<Value()>& expression);
  int64_t count(const Condition* condition = nullptr);

  // ---- Indexes, seeks, filters, relations, copies, import
  // -------------------- Builds "<file>.idx" over every record (marked or not,
  // whatever the filter), ordered by key then ascending record number; reads
  // the unique option of the Database; the index becomes the only open one and
  // the area goes to its first visible record. With `keys_read`, what the build
  // read is kept there. With `known`, the values of the key's one numeric field
  // as an earlier build read them (KeysRead::also_numbers), for a table whose
  // records have not changed since: the build need not read them again.
  void index_on(std::string_view file, const IndexKey& key,
                KeysRead* keys_read = nullptr,
                const std::vector<double>* known = nullptr);
  void close_indexes();
  bool seek(const Value& key);  // first matching entry, or the end
  bool found() const;
  // From the current entry of a character index on, the number of entries
  // whose key without its trailing blanks is exactly `text` (kExact), or
  // whose key as stored, padded to its width, begins with `text`
  // (kBeginsWith); the area goes on to the entry after them, or the end, as
  // a walk with skip() does. The keys are those the index holds: no record
  // is read for them.
  enum class KeyRun { kExact, kBeginsWith };
  int64_t count_key_run(std::string_view text, KeyRun run = KeyRun::kExact);
  void set_filter(Condition condition);
  void clear_filter();
  const Condition* filter() const;
  // Every move of this area moves `target` to the same record number.
  void set_relation(WorkArea& target);
  // New table with the same fields, visible records in this area's order that
  // meet the condition, marks carried over; the target erased first, closed
  // after; this area left at its end.
  void copy_to(std::string_view name, const Condition* condition = nullptr);
  // As copy_to with the condition deleted(): the marked records. Without a
  // filter or a relation only the marked records are read.
  void copy_marked_to(std::string_view name);
  // Appends one record per line of a text file (".txt" added to a bare name).
  void append_from_text(std::string_view file);

 private:
  friend class Database;
  struct State;
  // Moving: each move counts the write of an assigned record it leaves and
  // moves the related area along.
  void stand_on(uint32_t recno);
  void stand_at_end();
  void move_related();
  // From `recno` on in the area's order, the first record the filter lets
  // through, or the end (0 is no record).
  void settle_from(uint32_t recno);
  uint32_t first_in_order() const;
  uint32_t next_in_order(uint32_t recno) const;
  bool visible();
  bool meets(const Condition* condition);
  bool valid_field(int pos, std::string_view name) const;
  void build_index(const std::string& path, const IndexKey& key, bool unique,
                   KeysRead* keys_read = nullptr,
                   const std::vector<double>* known = nullptr);

  Database& db_;
  int number_;
  std::unique_ptr<State> state_;
};

}  // namespace platform
