#include "platform/table_marks.h"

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

// ---- The deletion bytes a pass brings along
// ----------------------------------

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
