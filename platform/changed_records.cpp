#include "platform/changed_records.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Changed records wait in a buffer of this many bytes (or one record) until
// they are written back together; a table that fits it whole is held whole,
// so that a pass in any order writes it back once.
constexpr uint64_t kChangedBytes = 16 << 20;
// Unchanged records between changed ones are written with them, in one
// write, while they make no more than this many bytes.
constexpr uint64_t kChangedGap = 64 << 10;

}  // namespace

bool ChangedRecords::fits(uint32_t k) const {
  const uint64_t room = std::max(kChangedBytes, length_) / length_;
  return count_ == 0 || (k >= first_ && k - first_ < room);
}

char* ChangedRecords::join(uint32_t k, const char* bytes, bool held_by_file,
                           uint32_t table_records) {
  // The buffer is made once and never moves, so the records it has handed
  // out stay in place; its bytes are set as records come in.
  if (!buffer_) {
    capacity_ = std::max(kChangedBytes, length_);
    buffer_.reset(new char[capacity_]);
  }
  const uint64_t room = capacity_ / length_;
  if (count_ == 0) {
    first_ = uint64_t{table_records} <= room ? 1 : k;
    span_ = 0;
    new_from_ = 0;
  }
  const uint32_t i = k - first_;
  if (i >= span_) {
    span_ = i + 1;
    here_.resize(span_, 0);
  }
  char* slot = buffer_.get() + static_cast<size_t>(i * length_);
  if (!here_[i]) {
    std::memcpy(slot, bytes, static_cast<size_t>(length_));
    here_[i] = 1;
    ++count_;
    if (!held_by_file && (new_from_ == 0 || k < new_from_)) new_from_ = k;
  }
  return slot;
}

bool ChangedRecords::write_back(const char* file_records, const Writer& write) {
  if (count_ == 0) return true;
  bool written = true;
  const auto length = static_cast<size_t>(length_);
  const size_t gap = std::max<size_t>(kChangedGap / length, 1);
  // Places from `fresh` on hold records the file does not hold yet.
  const size_t fresh = new_from_ != 0 ? new_from_ - first_ : span_;
  const char* in_file = file_records + static_cast<size_t>(first_ - 1) * length;
  for (size_t first = 0; first < span_;) {
    if (!here_[first]) {
      ++first;
      continue;
    }
    // A piece: changed records and the short gaps between them.
    size_t last = first;
    for (size_t j = first + 1; j < span_ && j - last <= gap; ++j) {
      if (here_[j]) last = j;
    }
    const size_t end = last + 1;
    for (size_t j = first; j < end; ++j) {
      char* slot = buffer_.get() + j * length;
      if (j >= fresh) {
        if (!here_[j]) std::memset(slot, ' ', length);
      } else if (!here_[j]) {
        std::memcpy(slot, in_file + j * length, length);
      } else {
        // The deletion byte goes with the marks.
        slot[0] = in_file[j * length];
      }
    }
    // Nothing is written where nothing is new and nothing changed.
    const size_t bytes = (end - first) * length;
    const char* piece = buffer_.get() + first * length;
    if (end > fresh ||
        std::memcmp(piece, in_file + first * length, bytes) != 0) {
      written =
          write(first_ + static_cast<uint32_t>(first), piece, bytes) && written;
    }
    first = end;
  }
  clear();
  return written;
}

void ChangedRecords::clear() {
  here_.clear();
  count_ = 0;
  span_ = 0;
  new_from_ = 0;
}

}  // namespace platform
