// The changed records of a table that have not reached its file yet. A
// record being changed is a copy held here, read in place of the file's
// record, until the records are written back together: one write for each
// piece of records near each other, in whatever order they were changed.
// The records lie in a window of nearby record numbers, each at its place
// in one buffer, so that a piece is written from the buffer as it stands.
// The buffer grows with the window it holds, up to a limit of some
// megabytes; a table that fits the limit whole always fits the window.
//
// The table that owns the records (TableFile) decides when they are written
// back, and hands in its file's bytes and the writes; nothing here touches
// the file. A pointer to a record held here stays valid until the next
// join() of a record not held yet, write_back() or clear(): the buffer may
// move or grow then, and its places hold other records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class ChangedRecords {
 public:
  // Writes n bytes, records one after another from record k on, into the
  // file: how many of them were written (n when all were).
  using Writer =
      std::function<uint64_t(uint32_t k, const char* bytes, uint64_t n)>;

  // Records of `length` bytes (at least 1); set once, before any joins.
  void set_record_length(int length);

  bool empty() const { return count_ == 0; }
  // Whether some of the records are new: appended, the file holding no
  // bytes of theirs yet. Every record from the first new one on is held.
  bool holds_new() const { return new_from_ != 0; }
  // The first new record; 0 when none is.
  uint32_t new_from() const { return new_from_; }

  // Record k's bytes when it is held here; nullptr otherwise.
  const char* find(uint32_t k) const {
    if (count_ != 0) {
      const uint32_t i = k - first_;
      if (i < span_ && here_[i] != 0)
        return buffer_.get() + static_cast<size_t>(i) * length_;
    }
    return nullptr;
  }

  // Whether record k can join the records held without them being written
  // back first, the window reaching no more than the limit.
  bool fits(uint32_t k) const;
  // Record k's place, for a k that fits(): when it is not held yet, it
  // comes in holding `bytes`, the file's (`held_by_file`) or those of a new
  // record.
  char* join(uint32_t k, const char* bytes, bool held_by_file);

  // Writes the records back through `write`, one write per piece of
  // nearby ones; `file_records` reads the records as the file holds them
  // (record k at (k - 1) * length). Unchanged records between changed
  // ones are written with them, from the file's bytes; a record the file
  // holds is written with the deletion byte the file has (marks go their
  // own way). Nothing is written for a piece where none is new and none
  // differs from the file. False when a write failed; the records are
  // given up either way. `*lost_from` is then the first new record whose
  // bytes did not all reach the file (those after it cannot count as the
  // file's either), 0 when every new record reached it.
  bool write_back(const char* file_records, const Writer& write,
                  uint32_t* lost_from);
  // Gives up the records without writing them.
  void clear();
  // The bytes the buffer takes now.
  uint64_t buffer_bytes() const { return capacity_ * length_; }

 private:
  // Makes room for `places` places, keeping the bytes of the first `span_`
  // of them `shift` places further on.
  void make_room(uint64_t places, uint64_t shift);

  uint64_t length_ = 1;
  uint64_t limit_ = 1;  // the most places the window may span
  // A window of `span_` places from record `first_`, their bytes in
  // `buffer_` (room for `capacity_` places, made at the first change and
  // grown as the window grows), `here_` telling which places hold a
  // changed record; `new_from_`, when not 0, the first of them that the
  // file does not hold yet (appended since).
  uint32_t first_ = 0;
  uint32_t span_ = 0;
  uint32_t count_ = 0;
  uint32_t new_from_ = 0;
  std::unique_ptr<char[]> buffer_;
  uint64_t capacity_ = 0;
  std::vector<char> here_;
};

}  // namespace platform
