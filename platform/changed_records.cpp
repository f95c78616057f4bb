#include "platform/changed_records.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// The window of changed records spans at most this many bytes (or one
// record); a table that fits it whole always fits the window, so that a
// pass in any order writes it back once.
constexpr uint64_t kChangedBytes = 16 << 20;
// The buffer starts with room for this many bytes (or one record) and
// doubles as the window grows.
constexpr uint64_t kFirstRoom = 4 << 10;
// Unchanged records between changed ones are written with them, in one
// write, while they make no more than this many bytes.
constexpr uint64_t kChangedGap = 64 << 10;

}  // namespace

void ChangedRecords::set_record_length(int length) {
  length_ = static_cast<uint64_t>(std::max(length, 1));
  limit_ = std::max<uint64_t>(kChangedBytes / length_, 1);
}

bool ChangedRecords::fits(uint32_t k) const {
  if (count_ == 0) return true;
  if (k >= first_) return k - first_ < limit_;
  return uint64_t{first_} + span_ - k <= limit_;
}

void ChangedRecords::make_room(uint64_t places, uint64_t shift) {
  const auto length = static_cast<size_t>(length_);
  if (places > capacity_) {
    const uint64_t room = std::min(
        limit_,
        std::max({places, 2 * capacity_, kFirstRoom / length_, uint64_t{1}}));
    std::unique_ptr<char[]> grown(new char[room * length_]);
    if (span_ != 0) {
      std::memcpy(grown.get() + shift * length, buffer_.get(), span_ * length);
    }
    buffer_ = std::move(grown);
    capacity_ = room;
  } else if (shift != 0 && span_ != 0) {
    std::memmove(buffer_.get() + shift * length, buffer_.get(), span_ * length);
  }
}

char* ChangedRecords::join(uint32_t k, const char* bytes, bool held_by_file) {
  if (const char* held = find(k)) return const_cast<char*>(held);
  if (count_ == 0) {
    first_ = k;
    span_ = 0;
    new_from_ = 0;
    here_.clear();
  } else if (k < first_) {
    // The window reaches back to k, and as far again as it spans, so that
    // a pass going backwards moves the records held a few times only.
    const uint64_t end = uint64_t{first_} + span_;
    const uint64_t span =
        std::min(limit_, std::max(end - k, 2 * uint64_t{span_}));
    const uint64_t from = span < end ? end - span : 1;
    const uint64_t shift = first_ - from;
    make_room(end - from, shift);
    here_.insert(here_.begin(), static_cast<size_t>(shift), 0);
    first_ = static_cast<uint32_t>(from);
    span_ = static_cast<uint32_t>(end - from);
  }
  const uint32_t i = k - first_;
  if (i >= span_) {
    make_room(uint64_t{i} + 1, 0);
    span_ = i + 1;
    here_.resize(span_, 0);
  }
  char* slot = buffer_.get() + static_cast<size_t>(i) * length_;
  std::memcpy(slot, bytes, static_cast<size_t>(length_));
  here_[i] = 1;
  ++count_;
  if (!held_by_file && (new_from_ == 0 || k < new_from_)) new_from_ = k;
  return slot;
}

bool ChangedRecords::write_back(const char* file_records, const Writer& write,
                                uint32_t* lost_from) {
  *lost_from = 0;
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
      const uint64_t done =
          write(first_ + static_cast<uint32_t>(first), piece, bytes);
      if (done < bytes) {
        written = false;
        // The first place not written whole, if it is a new record.
        const size_t short_at = first + static_cast<size_t>(done / length);
        if (end > fresh && *lost_from == 0)
          *lost_from =
              first_ + static_cast<uint32_t>(std::max(short_at, fresh));
      }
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
