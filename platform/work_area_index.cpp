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

// ---- Indexes ----------------------------------------------------------------

namespace {

// How many records ahead of the one whose key is read an index build asks
// for a record to be read into the cache, within the range of records that
// one thread reads.
constexpr uint32_t kKeyReadAhead = 32;

// What a key makes of the open table's fields. Only an all-numeric key, or
// an all-character key that is not negated, builds: every other kind raises
// its error and gives an index in record order, without a pass over the
// records.
enum class KeyKind {
  kNumeric,
  kCharacter,
  kNoFields,
  kMissingField,
  kMixed,
  kNegatedText
};

struct KeyFields {
  KeyKind kind = KeyKind::kNoFields;
  std::vector<int> positions;  // of the fields, as far as they are there
  size_t missing = 0;          // the first field not there (kMissingField)
};

// The one rule for a key's kind, decided once as on a blank record; raises
// nothing.
KeyFields key_fields(const WorkArea& area, const IndexKey& key) {
  KeyFields out;
  for (size_t i = 0; i < key.fields.size(); ++i) {
    const int pos = area.field_pos(key.fields[i]);
    if (pos < 0) {
      out.kind = KeyKind::kMissingField;
      out.missing = i;
      return out;
    }
    out.positions.push_back(pos);
  }
  if (out.positions.empty()) return out;
  size_t numerics = 0;
  for (int pos : out.positions) numerics += area.field(pos).type == 'N';
  if (numerics == out.positions.size()) {
    out.kind = KeyKind::kNumeric;
  } else if (numerics > 0) {
    out.kind = KeyKind::kMixed;
  } else {
    out.kind = key.negate ? KeyKind::kNegatedText : KeyKind::kCharacter;
  }
  return out;
}

// Whether an index of this kind builds without an error, and so reads every
// record of its table.
bool builds(KeyKind kind) {
  return kind == KeyKind::kNumeric || kind == KeyKind::kCharacter;
}

size_t width_of(const TableFile& table, int pos) {
  return static_cast<size_t>(table.fields()[static_cast<size_t>(pos)].width);
}

// The numeric fields a build reads along with the key (KeysRead::also), and
// where it puts what it reads of them.
class AlsoRead {
 public:
  AlsoRead(const WorkArea& area, const TableFile& table, KeysRead* keys_read)
      : table_(table) {
    if (keys_read == nullptr) return;
    keys_read->entries.clear();
    keys_read->numbers.clear();
    keys_read->order.clear();
    keys_read->also_numbers.assign(keys_read->also.size(), {});
    for (size_t i = 0; i < keys_read->also.size(); ++i) {
      const int pos = area.field_pos(keys_read->also[i]);
      const bool numeric =
          pos >= 0 && table.fields()[static_cast<size_t>(pos)].type == 'N';
      positions_.push_back(numeric ? pos : -1);
      if (numeric) keys_read->also_numbers[i].resize(table.record_count());
    }
    numbers_ = &keys_read->also_numbers;
  }
  bool empty() const { return positions_.empty(); }
  // Reads the fields of record k, whose bytes are `rec`.
  void operator()(uint32_t k, const char* rec) const {
    for (size_t i = 0; i < positions_.size(); ++i) {
      const int pos = positions_[i];
      if (pos < 0) continue;
      const std::string_view text(rec + table_.field_offset(pos),
                                  width_of(table_, pos));
      (*numbers_)[i][k - 1] = stored_number(text);
    }
  }

 private:
  const TableFile& table_;
  std::vector<int> positions_;
  std::vector<std::vector<double>>* numbers_ = nullptr;
};

// The one pass of a build over every record, on every core: `read_key(k,
// rec)` reads the key of record k from its bytes, and the deletion byte and
// the fields read along are taken on the way.
template <typename ReadKey>
void read_every_key(const TableFile& table, TableFile::FlagPass& flags,
                    const AlsoRead& also, ReadKey read_key) {
  scan_records(table, [&](uint32_t first, uint32_t last) {
    for (uint32_t k = first; k < last; ++k) {
      if (k + kKeyReadAhead < last)
        __builtin_prefetch(table.record(k + kKeyReadAhead));
      const char* rec = table.record(k);
      flags.read(k, rec);
      read_key(k, rec);
      also(k, rec);
    }
  });
}

// What a build makes of the records' keys, and the numbers of a numeric key
// before negation (KeysRead::numbers), when they are wanted.
struct BuiltKeys {
  std::unique_ptr<Index> index;
  std::vector<double> numbers;
};

// An index on numeric fields: their values added up, negated for a
// descending order; the decimals are the largest of the fields'. `known`
// (see WorkArea::index_on) spares the pass where nothing else needs it.
BuiltKeys numeric_keys(const TableFile& t, const IndexKey& key,
                       const std::vector<int>& positions,
                       const std::string& table, bool unique,
                       TableFile::FlagPass& flags, const AlsoRead& also,
                       bool want_numbers, const std::vector<double>* known) {
  const uint32_t n = t.record_count();
  int decimals = 0;
  for (int pos : positions)
    decimals =
        std::max(decimals, t.fields()[static_cast<size_t>(pos)].decimals);
  std::vector<double> keys(n);
  std::vector<double> values(want_numbers ? n : 0);
  auto take = [&](size_t i, double v) {
    if (!values.empty()) values[i] = v;
    keys[i] = key.negate ? -v : v;
  };
  if (known != nullptr && known->size() == n && positions.size() == 1 &&
      !flags.active() && also.empty()) {
    // The one field's values, read by an earlier build.
    run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) take(i, (*known)[i]);
    });
  } else {
    read_every_key(t, flags, also, [&](uint32_t k, const char* rec) {
      // The sum starts from the first value, so that a single field reads
      // as itself (-0 included); the index counts -0 as 0 either way.
      double v = 0.0;
      for (size_t i = 0; i < positions.size(); ++i) {
        const int pos = positions[i];
        const double x = stored_number(
            std::string_view(rec + t.field_offset(pos), width_of(t, pos)));
        v = i == 0 ? x : v + x;
      }
      take(k - 1, v);
    });
  }
  return {Index::numeric(key.text, table, unique, decimals, std::move(keys)),
          std::move(values)};
}

// An index on character fields: their stored bytes joined, trailing blanks
// included.
BuiltKeys character_keys(const TableFile& t, const IndexKey& key,
                         const std::vector<int>& positions,
                         const std::string& table, bool unique,
                         TableFile::FlagPass& flags, const AlsoRead& also) {
  const uint32_t n = t.record_count();
  size_t length = 0;
  for (int pos : positions) length += width_of(t, pos);
  std::vector<char> keys(length * n);
  read_every_key(t, flags, also, [&](uint32_t k, const char* rec) {
    char* out = keys.data() + static_cast<size_t>(k - 1) * length;
    for (int pos : positions) {
      const size_t w = width_of(t, pos);
      std::memcpy(out, rec + t.field_offset(pos), w);
      out += w;
    }
  });
  return {Index::character(key.text, table, unique, static_cast<int>(length), n,
                           std::move(keys)),
          {}};
}

}  // namespace

void WorkArea::index_on(std::string_view file, const IndexKey& key,
                        KeysRead* keys_read, const std::vector<double>* known) {
  if (!require(*this)) return;
  State& s = *state_;
  leave_record(*s.table, s.dirty);
  // A key that builds reads every record, and with them the deletion bytes
  // that marks waiting to be written need: the table leaves those marks to
  // the build then.
  if (builds(key_fields(*this, key).kind)) {
    s.table->flush_header_before_pass();
  } else {
    s.table->flush_header();
  }
  // The build drops the index it replaces; its file and key go with it.
  s.index_path.clear();
  s.index_key = IndexKey{};
  build_index(with_extension(file, kIndexExtension), key, db_.unique, keys_read,
              known);
  go_top();
}

void WorkArea::build_index(const std::string& path, const IndexKey& key,
                           bool unique, KeysRead* keys_read,
                           const std::vector<double>* known) {
  State& s = *state_;
  TableFile& t = *s.table;
  s.index.reset();
  s.entry = Index::kNone;
  const AlsoRead also(*this, t, keys_read);
  const KeyFields fields = key_fields(*this, key);
  switch (fields.kind) {
    case KeyKind::kMissingField:
      valid_field(-1, key.fields[fields.missing]);  // raises 306
      break;
    case KeyKind::kMixed:
      raise_error(ErrorKind::kRuntime, kOperandErrorCode,
                  std::string(kConcatText));
      break;
    case KeyKind::kNegatedText:
      raise_error(ErrorKind::kRuntime, kArgumentErrorCode,
                  std::string(kNegateText));
      break;
    default:
      break;
  }
  const bool clean = builds(fields.kind);
  // A table that has not yet read its deletion bytes takes them from this
  // pass, which reads every record anyway.
  TableFile::FlagPass flags(t, clean);
  BuiltKeys built;
  if (!clean) {
    // A key that cannot be evaluated makes every key equal: record order.
    built.index =
        Index::character(key.text, s.alias, unique, 0, t.record_count(), {});
  } else if (fields.kind == KeyKind::kNumeric) {
    built = numeric_keys(t, key, fields.positions, s.alias, unique, flags, also,
                         keys_read != nullptr, known);
  } else {
    built =
        character_keys(t, key, fields.positions, s.alias, unique, flags, also);
  }
  flags.finish();
  s.index = std::move(built.index);
  if (keys_read != nullptr && clean) {
    if (fields.kind == KeyKind::kNumeric)
      keys_read->numbers = std::move(built.numbers);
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

int64_t WorkArea::count_key_run(std::string_view text, KeyRun run) {
  if (!require(*this)) return 0;
  State& s = *state_;
  if (!s.index || s.index->key_type() != Index::KeyType::kCharacter) return 0;
  const Index& index = *s.index;
  auto same = [&](uint32_t pos) {
    std::string_view key = index.entry_key(pos);
    if (run == KeyRun::kBeginsWith) return key.starts_with(text);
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
    if (pos + kWalkReadAhead < index.size()) {
      __builtin_prefetch(index.entry_key(pos + kWalkReadAhead).data());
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

}  // namespace platform
