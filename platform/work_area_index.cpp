#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/field_codec.h"
#include "platform/file_names.h"
#include "platform/parallel.h"
#include "platform/record_scan.h"
#include "platform/work_area.h"
#include "platform/work_area_state.h"

namespace platform {
namespace {

// How many records ahead of the one whose key is read an index build asks
// for a record to be read into the cache, within the range of records that
// one thread reads.
constexpr uint32_t kKeyReadAhead = 32;

}  // namespace

// ---- Indexes -----------------------------------------------------------------

// Whether an index on `key` builds in `area` without an error, and so reads
// every record of its table: every field is there, and the fields are all
// numeric, or all character fields and not negated.
static bool builds_cleanly(const WorkArea& area, const IndexKey& key) {
  if (key.fields.empty()) return false;
  size_t numerics = 0;
  for (const std::string& name : key.fields) {
    const int pos = area.field_pos(name);
    if (pos < 0) return false;
    numerics += area.field(pos).type == 'N';
  }
  if (numerics == key.fields.size()) return true;
  return numerics == 0 && !key.negate;
}

void WorkArea::index_on(std::string_view file, const IndexKey& key, KeysRead* keys_read,
                        const std::vector<double>* known) {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  // Marks that may differ from a file whose deletion bytes are not yet read
  // are written by the build's pass over every record, when the key is one
  // that builds without an error; otherwise here, reading the bytes first.
  if (s.table->marks_unsettled() && builds_cleanly(*this, key)) {
    s.table->flush_header(true);
    s.index.reset();
    s.entry = Index::kNone;
    s.index_path.clear();
    s.index_key = IndexKey{};
  } else {
    close_indexes();
  }
  build_index(with_extension(file, kIndexExtension), key, db_.unique, keys_read, known);
  go_top();
}

void WorkArea::build_index(const std::string& path, const IndexKey& key, bool unique,
                           KeysRead* keys_read, const std::vector<double>* known) {
  State& s = *state_;
  TableFile& t = *s.table;
  const uint32_t n = t.record_count();
  s.index.reset();
  s.entry = Index::kNone;
  // The numeric fields to read along with the key.
  std::vector<int> also;
  if (keys_read != nullptr) {
    keys_read->entries.clear();
    keys_read->numbers.clear();
    keys_read->order.clear();
    keys_read->also_numbers.assign(keys_read->also.size(), {});
    for (const std::string& name : keys_read->also) {
      const int pos = field_pos(name);
      also.push_back(pos >= 0 && t.fields()[static_cast<size_t>(pos)].type == 'N' ? pos : -1);
    }
  }
  for (size_t i = 0; i < also.size(); ++i) {
    if (also[i] >= 0) keys_read->also_numbers[i].resize(n);
  }
  // Reads the fields to read along with the key of record k.
  auto read_also = [&](uint32_t k, const char* rec) {
    for (size_t i = 0; i < also.size(); ++i) {
      if (also[i] < 0) continue;
      const auto w = static_cast<size_t>(t.fields()[static_cast<size_t>(also[i])].width);
      const std::string_view text(rec + t.field_offset(also[i]), w);
      keys_read->also_numbers[i][k - 1] = stored_number(text);
    }
  };

  // The key's fields and its type, decided once as on a blank record.
  std::vector<int> positions;
  bool failed = false;
  for (const std::string& name : key.fields) {
    int pos = field_pos(name);
    if (!valid_field(pos, name)) {
      failed = true;
      break;
    }
    positions.push_back(pos);
  }
  if (positions.empty()) failed = true;
  bool numeric = false;
  if (!failed) {
    size_t numerics = 0;
    for (int pos : positions) numerics += t.fields()[static_cast<size_t>(pos)].type == 'N';
    if (numerics == positions.size()) {
      numeric = true;
    } else if (numerics > 0) {
      raise_error(ErrorKind::kRuntime, kOperandErrorCode, std::string(kConcatText));
      failed = true;
    } else if (key.negate) {
      raise_error(ErrorKind::kRuntime, kArgumentErrorCode, std::string(kNegateText));
      failed = true;
    }
  }

  std::string table = s.alias;
  // A table that has not yet read its deletion bytes takes them from this
  // pass, which reads every record anyway.
  std::vector<char> flags;
  const bool gather_flags = !failed && t.wants_file_flags();
  if (gather_flags) flags.resize(n);
  if (failed) {
    // A key that cannot be evaluated makes every key equal: record order.
    s.index = Index::character(key.text, table, unique, 0, n, {});
  } else if (numeric) {
    // Several numeric fields add up; the decimals are the largest.
    int decimals = 0;
    for (int pos : positions) decimals = std::max(decimals, t.fields()[static_cast<size_t>(pos)].decimals);
    std::vector<double> keys(n);
    std::vector<double> values(keys_read != nullptr ? n : 0);
    if (known != nullptr && known->size() == n && positions.size() == 1 && !gather_flags &&
        also.empty()) {
      // The one field's values, read by an earlier build.
      run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          const double v = (*known)[i];
          if (!values.empty()) values[i] = v;
          keys[i] = key.negate ? -v : v;
        }
      });
    } else {
      scan_records(t, [&](uint32_t first, uint32_t last) {
        for (uint32_t k = first; k < last; ++k) {
          if (k + kKeyReadAhead < last) __builtin_prefetch(t.record(k + kKeyReadAhead));
          const char* rec = t.record(k);
          if (gather_flags) flags[k - 1] = rec[0];
          // The sum starts from the first value, so that a single field reads
          // as itself (-0 included); the index counts -0 as 0 either way.
          double v = 0.0;
          for (size_t i = 0; i < positions.size(); ++i) {
            const int pos = positions[i];
            const auto w = static_cast<size_t>(t.fields()[static_cast<size_t>(pos)].width);
            const double x = stored_number(std::string_view(rec + t.field_offset(pos), w));
            v = i == 0 ? x : v + x;
          }
          if (!values.empty()) values[k - 1] = v;
          keys[k - 1] = key.negate ? -v : v;
          read_also(k, rec);
        }
      });
    }
    s.index = Index::numeric(key.text, table, unique, decimals, std::move(keys));
    if (keys_read != nullptr) keys_read->numbers = std::move(values);
  } else {
    size_t length = 0;
    for (int pos : positions) length += static_cast<size_t>(t.fields()[static_cast<size_t>(pos)].width);
    std::vector<char> keys(length * n);
    scan_records(t, [&](uint32_t first, uint32_t last) {
      char* out = keys.data() + static_cast<size_t>(first - 1) * length;
      for (uint32_t k = first; k < last; ++k) {
        if (k + kKeyReadAhead < last) __builtin_prefetch(t.record(k + kKeyReadAhead));
        const char* rec = t.record(k);
        if (gather_flags) flags[k - 1] = rec[0];
        for (int pos : positions) {
          size_t w = static_cast<size_t>(t.fields()[static_cast<size_t>(pos)].width);
          std::memcpy(out, rec + t.field_offset(pos), w);
          out += w;
        }
        read_also(k, rec);
      }
    });
    s.index = Index::character(key.text, table, unique, static_cast<int>(length), n,
                               std::move(keys));
  }
  if (gather_flags) t.take_file_flags(std::move(flags));
  if (keys_read != nullptr && !failed) {
    if (keys_read->with_entries) keys_read->entries = s.index->positions();
    if (keys_read->with_order) keys_read->order = s.index->records();
  }
  s.index_path = path;
  s.index_key = key;
  write_whole_file(path, s.index->serialize());
}

void WorkArea::close_indexes() {
  if (!require(*this)) return;
  State& s = *state_;
  s.table->flush_header();
  s.index.reset();
  s.entry = Index::kNone;
  s.index_path.clear();
  s.index_key = IndexKey{};
}

bool WorkArea::seek(const Value& key) {
  if (!require(*this)) return false;
  State& s = *state_;
  uint32_t pos = Index::kNone;
  if (s.index) {
    // The search starts from the current entry: a run that seeks its keys
    // in order finds each near the last.
    const uint32_t near = s.eof ? Index::kNone : s.entry;
    if (key.is_string()) pos = s.index->seek_text(key.text(), near);
    if (key.is_number()) pos = s.index->seek_number(key.number().value(), near);
  }
  auto matches = [&](uint32_t p) {
    return key.is_string() ? s.index->matches_text(p, key.text())
                           : s.index->matches_number(p, key.number().value());
  };
  // With a filter, the first matching entry that the filter lets through.
  while (pos != Index::kNone) {
    stand_on(s.index->record(pos));
    s.entry = pos;
    if (visible()) {
      s.found = true;
      return true;
    }
    ++pos;
    if (pos >= s.index->size() || !matches(pos)) pos = Index::kNone;
  }
  stand_at_end();
  s.found = false;
  return false;
}

int64_t WorkArea::count_key_run(std::string_view text) {
  if (!require(*this)) return 0;
  State& s = *state_;
  if (!s.index || s.index->key_type() != Index::KeyType::kCharacter) return 0;
  const Index& index = *s.index;
  auto same = [&](uint32_t pos) {
    std::string_view key = index.entry_key(pos);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    return key == text;
  };
  int64_t n = 0;
  if (s.filter || s.relation != nullptr) {
    // The filter and the relation go with every move.
    while (!s.eof && s.entry != Index::kNone && same(s.entry)) {
      ++n;
      skip();
    }
    return n;
  }
  if (s.eof || s.entry == Index::kNone) return 0;
  uint32_t pos = s.entry;
  while (pos < index.size() && same(pos)) {
    if (pos + kReadAhead < index.size()) {
      __builtin_prefetch(index.entry_key(pos + kReadAhead).data());
    }
    ++n;
    ++pos;
  }
  if (n == 0) return 0;
  if (pos < index.size()) {
    stand_on(index.record(pos));
    s.entry = pos;
  } else {
    stand_at_end();
  }
  return n;
}

bool WorkArea::found() const {
  if (!require(*this)) return false;
  return state_->found;
}

void WorkArea::set_filter(Condition condition) {
  if (!require(*this)) return;
  state_->filter = std::move(condition);
}

void WorkArea::clear_filter() {
  if (!require(*this)) return;
  state_->filter.reset();
}

const Condition* WorkArea::filter() const {
  if (!used() || !state_->filter) return nullptr;
  return &*state_->filter;
}

void WorkArea::set_relation(WorkArea& target) {
  if (!require(*this)) return;
  state_->relation = &target;
  move_related();
}

}  // namespace platform
