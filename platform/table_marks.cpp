#include "platform/table_marks.h"

#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/table_file.h"

namespace platform {

void TableMarks::learn_file(std::vector<char> bytes) {
  file_ = std::move(bytes);
  file_known_ = true;
  if (!known_) {
    marks_ = file_;
    known_ = true;
  }
}

bool TableMarks::take_pass(std::vector<char> bytes, uint32_t count) {
  if (file_known_ || bytes.size() != count) return false;
  file_ = std::move(bytes);
  file_known_ = true;
  if (known_) {
    changed_ = marks_ != file_;
    return true;
  }
  marks_ = file_;
  known_ = true;
  return false;
}

void TableMarks::set(uint32_t k, char flag) {
  if (k >= 1 && k <= marks_.size() && marks_[k - 1] != flag) {
    marks_[k - 1] = flag;
    changed_ = true;
  }
}

void TableMarks::clear_all(uint32_t count) {
  if (known_) {
    for (char& flag : marks_) {
      if (flag != ' ') {
        flag = ' ';
        changed_ = true;
      }
    }
    return;
  }
  // The marks are all clear now, whatever the file holds: that is compared
  // once the file's bytes are known.
  marks_.assign(count, ' ');
  known_ = true;
  changed_ = true;
}

char TableMarks::appended(char flag) {
  if (in_memory_ && flag == kMark) {
    // The mark stays in memory; the file gets a blank.
    marks_.push_back(flag);
    changed_ = true;
    flag = ' ';
  } else if (known_) {
    marks_.push_back(flag);
  }
  if (file_known_) file_.push_back(flag);
  return flag;
}

char TableMarks::written(uint32_t k, char flag) {
  if (in_memory_ && flag == kMark) {
    // The mark stays in memory; the file keeps a blank.
    marks_[k - 1] = flag;
    changed_ = true;
    flag = ' ';
  } else if (known_) {
    marks_[k - 1] = flag;
  }
  // A byte of the file not yet known is read from it when needed, and the
  // file holds this one from now on.
  if (file_known_) file_[k - 1] = flag;
  return flag;
}

bool TableMarks::write(const MarkWriter& write) {
  changed_ = false;
  bool written = true;
  for (size_t i = 0; i < marks_.size(); ++i) {
    if (!to_write(i)) continue;
    // The file holds the new byte only once it is written: one that failed
    // still differs, and is written again the next time.
    if (write(static_cast<uint32_t>(i + 1), marks_[i])) {
      file_[i] = marks_[i];
    } else {
      written = false;
      changed_ = true;
    }
  }
  return written;
}

void TableMarks::clear() {
  marks_.clear();
  file_.clear();
  known_ = false;
  file_known_ = false;
  changed_ = false;
}

// ---- The moments the table's marks reach its file -------------------------

void TableFile::load_flags() const {
  if (!marks_.file_known()) {
    // One walk over the records that keeps no more of the file in memory
    // than its window. The table is never a constant object: only its
    // bookkeeping changes here. New records are not in the file yet: their
    // bytes are those they will reach it with, so that reading writes
    // nothing.
    auto* self = const_cast<TableFile*>(this);
    const uint32_t count = record_count_;
    std::vector<char> bytes(count);
    const uint32_t in_file =
        changed_.holds_new() ? changed_.new_from() - 1 : count;
    if (map_ != nullptr) {
      const unsigned char* rec = map_ + header_length_;
      const auto length = static_cast<size_t>(record_length_);
      for (uint32_t k = 0; k < in_file; ++k, rec += length) {
        self->reached(k + 1);
        bytes[k] = static_cast<char>(*rec);
      }
    }
    for (uint32_t k = in_file; k < count; ++k) bytes[k] = record(k + 1)[0];
    marks_.learn_file(std::move(bytes));
  }
}

void TableFile::take_file_flags(std::vector<char> flags) {
  // The marks that differ from the file's bytes are written now, as at a
  // header rewrite; one that cannot be is the write error.
  if (marks_.take_pass(std::move(flags), record_count_) && !write_marks())
    raise_write_error(path_);
}

void TableFile::recall_all_marks() {
  for (uint32_t k = 0; k < record_count_; ++k) count_write();
  marks_.clear_all(record_count_);
}

void TableFile::set_deletion(uint32_t k, char flag) {
  if (!marks_.known()) load_flags();
  marks_.set(k, flag);
  count_write();
}

bool TableFile::write_marks() {
  if (!marks_.changed() || map_ == nullptr) return true;
  if (!marks_.file_known()) load_flags();
  if (!write_update()) return false;
  // A table that may only be read keeps what its file holds.
  if (read_only_) {
    marks_.settle();
    return true;
  }
  return write_deletion_bytes();
}

void TableFile::flush_header() { flush(false); }

void TableFile::flush_header_before_pass() { flush(true); }

void TableFile::flush(bool marks_follow) {
  if (map_ == nullptr) return;
  settle_update();
  if (write_count_ == 0) return;
  bool written = true;
  if (!marks_follow || marks_.file_known()) written = write_marks();
  written = rewrite_header() && written;
  // A table that may only be read has changes that cannot reach its file.
  if (!written || read_only_ || (grown_ && !cut_to_size()))
    raise_write_error(path_);
}

// ---- The deletion bytes a pass brings along ------------------------------

TableFile::FlagPass::FlagPass(TableFile& table, bool reads_every_record)
    : table_(table), active_(reads_every_record && !table.marks_.file_known()) {
  if (active_) bytes_.resize(table.record_count());
}

void TableFile::FlagPass::finish() {
  if (!active_) return;
  active_ = false;
  table_.take_file_flags(std::move(bytes_));
}

}  // namespace platform
