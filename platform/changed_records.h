// The changed records of a table that have not reached its file yet. A
// record being changed is a copy held here, read in place of the file's
// record, until the records are written back together: one write for each
// piece of records near each other, in whatever order they were changed.
// The records lie in a window of nearby record numbers, each at its place
// in one buffer, so that a piece is written from the buffer as it stands;
// a table that fits the buffer whole is held whole.
//
// The table that owns the records (TableFile) decides when they are written
// back, and hands in its file's bytes and the writes; nothing here touches
// the file. A pointer to a record held here stays valid until the next
// join() or write_back(): the window may move then, and its places hold
// other records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class ChangedRecords {
 public:
  // Writes n bytes, records one after another from record k on, into the
  // file; false when not all of them could be written.
  using Writer = std::function<bool(uint32_t k, const char* bytes, uint64_t n)>;

  // Records of `length` bytes (at least 1); set once, before any joins.
  void set_record_length(int length) {
    length_ = static_cast<uint64_t>(length);
  }

  bool empty() const { return count_ == 0; }
  // Whether some of the records are new: appended, the file holding no
  // bytes of theirs yet.
  bool holds_new() const { return new_from_ != 0; }

  // Record k's bytes when it is held here; nullptr otherwise.
  const char* find(uint32_t k) const {
    if (count_ != 0) {
      const uint32_t i = k - first_;
      if (i < span_ && here_[i] != 0)
        return buffer_.get() + static_cast<size_t>(i) * length_;
    }
    return nullptr;
  }

  // Whether record k can join the records held without the window moving,
  // which needs them written back first.
  bool fits(uint32_t k) const;
  // Record k's place, for a k that fits(): when it is not held yet, it
  // comes in holding `bytes`, the file's (`held_by_file`) or those of a new
  // record. `table_records` is the table's record count: a table that fits
  // the buffer whole is held from its first record.
  char* join(uint32_t k, const char* bytes, bool held_by_file,
             uint32_t table_records);

  // Writes the records back through `write`, one write per piece of
  // nearby ones; `file_records` reads the records as the file holds them
  // (record k at (k - 1) * length). Unchanged records between changed
  // ones are written with them, from the file's bytes; a record the file
  // holds is written with the deletion byte the file has (marks go their
  // own way). Nothing is written for a piece where none is new and none
  // differs from the file. False when a write failed; the records are
  // given up either way.
  bool write_back(const char* file_records, const Writer& write);
  // Gives up the records without writing them.
  void clear();

 private:
  uint64_t length_ = 1;
  // A window of `span_` places from record `first_`, their bytes in
  // `buffer_` (of `capacity_` bytes, made at the first change), `here_`
  // telling which places hold a changed record; `new_from_`, when not 0,
  // the first of them that the file does not hold yet (appended since).
  uint32_t first_ = 0;
  uint32_t span_ = 0;
  uint32_t count_ = 0;
  uint32_t new_from_ = 0;
  std::unique_ptr<char[]> buffer_;
  uint64_t capacity_ = 0;
  std::vector<char> here_;
};

}  // namespace platform
