// An open DBF table file: its fields, its records, and the bookkeeping that
// decides when and how its header is rewritten. Its marks, and when they
// reach the file, are told in table_marks.h; the one way to the file's
// bytes, in the gate below.
//
// The file is mapped into memory, read-only, so reading record k is a
// pointer; appends grow the file in large steps and the file is cut to its
// exact size when the header is rewritten or the table closed. A TableFile is
// used by one work area at a time.
//
// A pointer that record(k) or record_for_update(k) gives reads, or changes,
// record k until the next call that changes another record or writes to the
// file: record_for_update of another record, write_record, append_blank,
// append_records, the header rewritten (flush_header, a FlagPass finished),
// write_marks, pack or close. The caller takes it again after any of these.
// Reads (record, field_text, deleted, reached) and marks set or cleared
// (set_deletion, recall_all_marks) write nothing and leave it as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/changed_records.h"
#include "platform/field_spec.h"
#include "platform/low_file.h"
#include "platform/status.h"
#include "platform/table_marks.h"

namespace platform {

class TableFile {
 public:
  ~TableFile();  // closes
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Errors: operations that return a Status leave raising errors to the
  // caller (an IOError status calls for the write error), but for create,
  // where the file layer raises them; those that return nothing or a bool
  // (append_blank, flush_header, close) raise I/O error 104 "Write error",
  // naming the file by its path, through error.h themselves when the file
  // cannot be written. When the
  // error is passed over, the table goes on as the file has it: a change
  // that could not be written is lost, and new records that did not reach
  // the file whole leave the table with every record after them, so that
  // its header never counts bytes the run did not write. A mapping the
  // system cannot make for want of memory raises the memory error (5300);
  // any other failure to grow the file the write error.

  // Opens an existing table file (the exact path; the caller adds ".dbf").
  // Damaged files never reach the caller as records. A missing file:
  // NotFound. A damaged or self-contradicting header:
  // Corruption naming the file and the fault, the file untouched; a header
  // that counts more records than the file holds whole is such a fault.
  static Status open(const std::string& path, std::unique_ptr<TableFile>* out);

  // Checks the field list and creates the empty table (replacing whatever
  // stands at the name): record count 0, today's date, change counter 1. A
  // failed check raises its creation error (313, 317, 320) through
  // raise_error and returns InvalidArgument without touching the file; a
  // name longer than 10 characters raises the warning and is cut. Names are
  // trimmed and upper-cased, types upper-cased. A file that cannot be created
  // or written raises I/O error 101 or 104 and gives IOError. With
  // `other_types` (copies of an open table), fields of types other than
  // character and numeric are kept as they stand.
  static Status create(const std::string& path,
                       const std::vector<FieldSpec>& fields,
                       std::unique_ptr<TableFile>* out,
                       bool other_types = false);

  const std::string& path() const { return path_; }
  // The fields as stored: names (upper case in tables this layer writes),
  // type letters, widths (a character field's whole width), decimals.
  const std::vector<FieldSpec>& fields() const { return fields_; }
  // Byte offset of field `pos` (0-based) within a record; the deletion byte
  // is byte 0, so the first field starts at 1.
  int field_offset(int pos) const { return offsets_[pos]; }
  int record_length() const { return record_length_; }
  int header_length() const { return header_length_; }
  uint32_t record_count() const { return record_count_; }

  // Record k (1..record_count): record_length bytes, the deletion byte first
  // as the file last had it (deleted() tells the current mark); a record
  // being changed reads as changed. Any other k reads a blank record, and
  // record_for_update gives a scratch record that reaches no file.
  const char* record(uint32_t k) const {
    if (const char* changed = changed_.find(k)) return changed;
    if (k < 1 || k > record_count_ || map_ == nullptr) return blank_.data();
    return reinterpret_cast<const char*>(map_) + record_offset(k);
  }
  // The stored bytes of field `pos` in record k.
  std::string_view field_text(uint32_t k, int pos) const;
  // Whether record k is marked; false for a k out of range.
  bool deleted(uint32_t k) const {
    if (!marks_.known()) load_flags();
    return marks_.marked(k);
  }

  // A record being changed is a copy the table holds among its changed
  // records (changed_records.h), read in its place until it is written back
  // with the others, one write for records near each other, in whatever
  // order they were changed.
  //
  // Writes record k from `bytes` (record_length of them, the deletion byte
  // first): the changed records are written back first, then the record in
  // one write of its own. A mark in a table that keeps its marks in memory
  // stays there, the file given a blank. Counts one write. A failed write
  // raises the write error.
  void write_record(uint32_t k, const char* bytes);
  // Record k for changing its fields: a copy the table holds among its
  // changed records, which record(k) reads until it is written back (the
  // deletion byte only through set_deletion). The caller calls
  // count_record_write() once when it is done with the record. The changed
  // records are written back together when a record that does not fit
  // their window is changed or appended, when a whole record is written or
  // records appended at once (write_record, append_records), and when the
  // header is rewritten, the marks written, the table packed or closed;
  // only where some record differs from the file or is new. A failed write
  // raises the write error then.
  char* record_for_update(uint32_t k);
  // Counts one record write.
  void count_record_write();
  // Sets the deletion byte (' ' or '*'); counts one write even when the byte
  // already holds that value.
  void set_deletion(uint32_t k, char flag);
  // Clears the mark of every record, counting one write per record, as
  // set_deletion(k, ' ') for every k does; reads nothing from the file.
  void recall_all_marks();

  // The deletion bytes of the file, gathered by a pass that reads every
  // record anyway (an index build), for a table that has not yet learnt
  // them: read(k, record) as the pass reads record k (from any thread, each
  // k once), then finish() when every record has been read. The table then
  // knows them without reading them apart, and writes the marks that differ.
  // A pass that may not read every record (`reads_every_record` false), or a
  // table that knows the bytes, gathers nothing.
  class FlagPass {
   public:
    FlagPass(TableFile& table, bool reads_every_record);
    FlagPass(const FlagPass&) = delete;
    FlagPass& operator=(const FlagPass&) = delete;
    bool active() const { return active_; }
    void read(uint32_t k, const char* record) {
      if (active_) bytes_[k - 1] = record[0];
    }
    void finish();

   private:
    TableFile& table_;
    bool active_;
    std::vector<char> bytes_;
  };
  // Adds a blank record after the last; counts one write. When the file
  // cannot grow (a full disk) raises the write error and returns false.
  bool append_blank();
  // Adds `count` records after the last, their bytes (deletion byte first)
  // written into the file in one sequential write, after the changed
  // records are written back; counts one write per record, as append_blank
  // does. A table that keeps its marks in memory keeps their marks there,
  // the file given blanks. When the file cannot grow or be
  // written raises the write error and returns false, the table as it was.
  // (table_file_append.cpp)
  bool append_records(const char* bytes, uint32_t count);

  // Lets go of the whole pages within records first..last-1 that a pass has
  // read: the file and the system's cache keep their bytes, written or not,
  // and a later read maps them again. Nothing for a table that may only be
  // read, whose private copy would lose its changes with them.
  void release_records(uint32_t first, uint32_t last) const;

  // A walk that reads forward through the file in short steps lets go of
  // the pages it has left a few megabytes behind, so that a pass over a
  // large table holds only a window of it in memory.
  //
  // Tells the table that a walk reads or writes record k. While a walk goes
  // forward in short steps, the pages it has left a few megabytes behind
  // are dropped from the process: the file and the system's cache keep
  // their bytes, written or not, and a later read maps them again. A step
  // back or a long jump starts a new walk at k.
  void reached(uint32_t k) {
    if (k < walk_last_ || k - walk_last_ > walk_stride_ || k >= walk_check_)
      follow_walk(k);
    walk_last_ = k;
  }

  // Removes the records whose deletion byte is '*', keeping the others byte
  // for byte in order; the header is written anew. A table without records
  // is left as it is. (table_file_pack.cpp)
  Status pack();

  // Another program may change the file while the table holds it. The
  // header rewrite writes only the bytes that change: the date and the
  // change counter, and the record count only when the table's count is not
  // the one the header holds, so that a table whose records the run never
  // adds or removes keeps whatever count another program gives it.
  //
  // Record writes since the table was opened or the header last rewritten.
  int write_count() const { return write_count_; }
  // When the write count is not 0: rewrites the header (record count, today's
  // date, change counter (counter + count) mod 256, plus 2 when that is not
  // greater than the count), cuts the spare bytes that appends added after
  // the last record, and starts the count again at 0. Bytes 12..30 and
  // whatever another program left after its records stay as they are. A
  // header that cannot be written keeps the count, and is written again by
  // the next flush or the close.
  void flush_header();
  // As flush_header(), for a caller whose very next step is a FlagPass over
  // every record: marks that wait for the file's deletion bytes to be known
  // are written by that pass when it finishes, instead of the bytes being
  // read here.
  void flush_header_before_pass();
  // Writes into the file the deletion bytes that differ from what it holds,
  // so that the file shows the current marks.
  // False when a write failed (the caller raises the write error).
  bool write_marks();
  // flush_header(), then unmaps and closes the file. Safe to call twice.
  void close();
  bool is_open() const { return handle_ >= 0; }
  // Whether the file may only be read. Such a table opens mapped as a
  // private copy: it reads as any other and cannot grow or be packed. Its
  // changes reach its reads and never its file: a changed record reads as
  // changed until it would be written back, and then reads as the file
  // holds it again; its marks stay in memory. Changes to it raise the write
  // error when the header is rewritten or the table closed.
  bool read_only() const { return read_only_; }
  // From now on marks set in the table stay in memory: writing the marks
  // stores only cleared ones where the file holds a mark (table_marks.h).
  void keep_marks_in_memory() { marks_.keep_in_memory(); }

 private:
  TableFile() = default;
  // Takes over an open file handle and maps it.
  static Status adopt(const std::string& path, int handle, bool read_only,
                      std::unique_ptr<TableFile>* out);
  // Writes what is left to write, unmaps and closes; false when something
  // could not reach the file.
  bool finish();
  // Record k's place among the changed records; when it is not there yet,
  // it comes in holding `bytes` (the file's, or those of a new record when
  // not `held_by_file`), after the others are written back when k does not
  // fit their window.
  char* join_changed(uint32_t k, const char* bytes, bool held_by_file);
  // Writes back the changed records, if any, one write per piece of nearby
  // ones; nothing for a piece where none is new and none differs from the
  // file. False when a write failed; the records are given up either way,
  // and new records that did not reach the file whole leave the table with
  // every record after them.
  bool write_update();
  // write_update(), raising the write error when it fails.
  void settle_update();
  void count_write();  // counts one record write, and nothing else
  static Status decode(const std::string& path, const unsigned char* bytes,
                       uint64_t size, TableFile* table);
  // ---- The gate (table_file_gate.cpp). Nothing touches the file before
  // its size is checked: every write, every growth and every cut of the
  // file passes check_size() first (the one-byte writes of marks a few
  // hundred at a time), so that nothing is written into, or grown over, a
  // file that another program has cut before the check. All file access
  // goes through the file layer (low_file.h), and nothing is ever stored
  // through the mapping: every change reaches the file through positional
  // writes, and the mapping (shared with the file) then reads the new
  // bytes. On a copy-on-write file system a full disk turns a store into a
  // mapped page into a fault that ends the process; a write that fails is
  // the write error instead.
  //
  // Ends the process as a file cut short under the run does
  // (end_signals.h) when the file is shorter than the table made it.
  void check_size() const;
  // Writes n bytes at `offset` of the file: how many were written, fewer
  // than n when a write stops short.
  uint64_t write_span(uint64_t offset, const char* bytes, uint64_t n);
  // write_span() of all n bytes; false when fewer were written.
  bool write_bytes(uint64_t offset, const char* bytes, uint64_t n);
  // Writes the marks that differ from the file's bytes (TableMarks::write),
  // each deletion byte in a one-byte write of its own, after one size check
  // for all of them; false when a write failed.
  bool write_deletion_bytes();
  // Makes the file and its mapping at least `size` bytes long; when it
  // cannot, raises the memory error (a mapping the system had no memory for)
  // or the write error and returns false.
  bool reserve(uint64_t size);
  // Moves the mapping to `size` bytes; false (errno set) when it cannot.
  bool remap_to(uint64_t size);
  bool cut_to_size();  // the file ends with its last record
  // ---- (end of the gate)
  uint64_t data_end() const;  // header length + records
  // Rewrites the header's count, date and change counter; false when the
  // file could not be written (a table that may only be read is never).
  bool rewrite_header();
  void unmap();
  uint64_t record_offset(uint32_t k) const {
    return static_cast<uint64_t>(header_length_) +
           static_cast<uint64_t>(k - 1) * static_cast<uint64_t>(record_length_);
  }
  void follow_walk(uint32_t k);
  void release_bytes(uint64_t from, uint64_t to) const;
  void forget_walk();
  // Reads the deletion bytes the file holds (once); the marks are then
  // those, unless they were set before.
  void load_flags() const;
  // The deletion bytes the file holds, all record_count() of them, the byte
  // of record k at k - 1, as a pass read them (FlagPass); the marks that
  // differ from them are written.
  void take_file_flags(std::vector<char> flags);
  // Rewrites the header; the marks are written first unless `marks_follow`
  // leaves those that wait for the file's bytes to a FlagPass.
  void flush(bool marks_follow);

  std::string path_;
  std::vector<FieldSpec> fields_;
  std::vector<int> offsets_;
  int header_length_ = 0;
  int record_length_ = 0;
  uint32_t record_count_ = 0;
  uint32_t header_count_ = 0;  // the count the file's header holds
  int write_count_ = 0;
  int handle_ = -1;
  bool read_only_ = false;
  unsigned char* map_ = nullptr;
  uint64_t map_size_ = 0;  // bytes mapped (and the file size while open)
  bool grown_ = false;     // the file holds spare bytes past the last record
  // The marks; changed by load_flags() when they are first read.
  mutable TableMarks marks_;
  // The walk that reached() follows: its last record, the largest step in
  // records that keeps it going, the first byte it has not yet dropped, and
  // the record from which it has more to drop.
  uint32_t walk_last_ = 0;
  uint32_t walk_stride_ = 0;
  uint64_t walk_from_ = 0;
  uint32_t walk_check_ = 0;
  std::string blank_;       // what a record number out of range reads
  std::string scratch_;     // what a record number out of range writes to
  ChangedRecords changed_;  // the changed records not yet written back
};

}  // namespace platform
