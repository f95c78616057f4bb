// The inner state of a work area, shared by the files that implement
// WorkArea (work_area*.cpp) and by nothing else: the open table, the current
// record, the index, filter and relation, the small helpers every
// operation starts with, and the one rule of an append that fails, which
// the area's appends and a copy's share. A State belongs to its WorkArea.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/database.h"
#include "platform/error.h"
#include "platform/error_codes.h"
#include "platform/file_names.h"
#include "platform/index.h"
#include "platform/table_file.h"
#include "platform/work_area.h"

namespace platform {

// How many entries ahead of the one tested a walk through an index asks for
// its record to be read into the cache.
inline constexpr uint32_t kWalkReadAhead = 16;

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

// Makes an area current for the time of a condition or an expression, and
// gives the previous one back however the evaluation ends.
class CurrentArea {
 public:
  CurrentArea(int& current, int area) : current_(current), saved_(current) {
    current = area;
  }
  ~CurrentArea() { current_ = saved_; }
  CurrentArea(const CurrentArea&) = delete;
  CurrentArea& operator=(const CurrentArea&) = delete;

 private:
  int& current_;
  int saved_;
};

// Raises 322 on an empty area; true when a table is open.
inline bool require(const WorkArea& area) {
  if (area.used()) return true;
  raise_error(ErrorKind::kRuntime, kNoDatabaseCode,
              std::string(kNoDatabaseText));
  return false;
}

// Where the database keeps the marks of a table of this name in memory
// (Database::marks_in_memory), `table` keeps them there from now on: a table
// opened, created, or made as a copy.
inline void keep_marks_where_the_database_does(const Database& db,
                                               TableFile& table) {
  if (db.keeps_marks_in_memory(base_name(table.path())))
    table.keep_marks_in_memory();
}

// Appends a blank record to `table` and gives its number. A record that
// cannot be appended (the table could not grow, its error raised and passed
// over) is dropped: the number given is then the one after the last record,
// whose record_for_update is a scratch record that reaches no file, so that
// the stores meant for the dropped record write nothing and every record
// before it stays as it was written.
inline uint32_t append_record(TableFile& table) {
  const bool appended = table.append_blank();
  return appended ? table.record_count() : table.record_count() + 1;
}

// Counts the write of a record whose fields were assigned, as the area
// leaves it.
inline void leave_record(TableFile& table, bool& dirty) {
  if (!dirty) return;
  table.count_record_write();
  dirty = false;
}

}  // namespace platform
