// The marks of a table, and the one rule of when a mark reaches its file.
//
// A table's marks are its deletion bytes (the first byte of each record),
// kept here in memory as the table has them now and as its file holds them.
// Either may not be known yet. The file's bytes are learnt when first
// needed: read apart (TableFile::load_flags), or gathered by a pass that
// reads every record anyway (TableFile::FlagPass, whose finish() hands them
// to TableFile::take_file_flags); until then the marks are the file's,
// unless all were cleared (recall_all_marks), which needs no read.
//
// Marks are set, cleared and tested in memory (set_deletion, deleted) and
// reach the file only at these moments (TableFile::write_marks): when the
// header is rewritten (flush_header), when the table is packed or closed,
// and when a pass brings the file's bytes that marks were waiting for
// (flush_header_before_pass leaves those to the pass that follows it). A
// record written whole or appended carries its mark with it. At each moment
// only the deletion bytes that differ from the file's are written, each in
// a one-byte write of its own, never a byte of a record's content, which
// another program may have changed since; a write that fails leaves its
// byte to be written the next time. A run that marks records of a large
// input table and clears them again before any of these moments so writes
// none of its pages.
//
// A table can keep its marks in memory: a mark set in it is never written,
// and only a cleared mark where the file holds one is, so that a table the
// run marks only for a while is never left marked, however the run ends.
//
// TableMarks holds the state and decides which bytes differ; the moments
// are the table's (defined in table_marks.cpp beside it), and every byte
// written passes the table's gate (table_file.h): nothing in TableMarks
// itself touches the file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class TableMarks {
 public:
  // Writes `flag` as the deletion byte of record k, and nothing else of it:
  // false when it could not be written.
  using MarkWriter = std::function<bool(uint32_t k, char flag)>;

  // Whether the current marks are known (else they are the file's bytes,
  // not read yet), and whether the file's bytes are.
  bool known() const { return known_; }
  bool file_known() const { return file_known_; }
  // Whether record k is marked; false for a k out of range. Needs known().
  bool marked(uint32_t k) const {
    return k - 1 < marks_.size() && marks_[k - 1] == kMark;
  }
  // Whether some mark may differ from the file's byte.
  bool changed() const { return changed_; }
  bool in_memory() const { return in_memory_; }
  void keep_in_memory() { in_memory_ = true; }

  // The file's deletion bytes, read apart: the marks are these, unless they
  // were set before.
  void learn_file(std::vector<char> bytes);
  // The file's deletion bytes as a pass gathered them, `count` of them (the
  // table's record count); nothing when they are known already or are not
  // all there. True when some mark may now differ from them and should be
  // written.
  bool take_pass(std::vector<char> bytes, uint32_t count);

  // Sets record k's byte (' ' or '*'); nothing for a k out of range. Needs
  // known().
  void set(uint32_t k, char flag);
  // Clears the marks of all `count` records, whatever the file holds.
  void clear_all(uint32_t count);
  // A record added after the last with deletion byte `flag`: the byte the
  // file gets (a blank for a mark kept in memory). Needs known() when a
  // mark is kept in memory.
  char appended(char flag);
  // Record k written whole with deletion byte `flag`: the byte the file gets
  // in its place (a blank for a mark kept in memory). Needs known() when a
  // mark is kept in memory.
  char written(uint32_t k, char flag);

  // Writes the marks that differ from the file's bytes (none kept in
  // memory) through `write`, one deletion byte of one record at a time, in
  // the order of the records: never any other byte of a record. Needs
  // file_known(). False when a write failed; the bytes that failed still
  // differ from the file and are written again the next time.
  bool write(const MarkWriter& write);
  // For a table whose marks cannot reach its file: they no longer count as
  // changed.
  void settle() { changed_ = false; }

  // Packing: record `from`'s byte moves to record `to` (to < from), in the
  // marks and in the file (needs known() and file_known()); and then, as
  // also when appended records could not reach the file, only the first
  // `count` records are left.
  void move(uint32_t from, uint32_t to) {
    marks_[to - 1] = file_[to - 1] = marks_[from - 1];
  }
  void keep_first(uint32_t count) {
    if (known_) marks_.resize(count);
    if (file_known_) file_.resize(count);
  }
  // Forgets both: they are learnt again when needed.
  void forget() { known_ = file_known_ = changed_ = false; }
  // Forgets everything, as the table closes.
  void clear();

 private:
  static constexpr char kMark = '*';
  bool to_write(size_t i) const {
    return marks_[i] != file_[i] && !(in_memory_ && marks_[i] == kMark);
  }

  // The byte of record k at k - 1: as the table has it now, and as the file
  // holds it; `changed_` when the two may differ.
  std::vector<char> marks_;
  std::vector<char> file_;
  bool known_ = false;
  bool file_known_ = false;
  bool changed_ = false;
  bool in_memory_ = false;
};

}  // namespace platform
