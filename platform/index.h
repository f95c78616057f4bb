// An index over one table: the table's record numbers ordered by a key, and
// the lookups that navigation and seeking need.
//
// The keys are extracted once, at the build, into one contiguous array (a
// character key of fixed length per record, or a numeric key per record), so
// that building costs one sort and seeking one binary search. Entries with
// equal keys stay in ascending record-number order. A unique index shows,
// of every run of equal keys, only its first entry (the lowest-numbered
// record); the other records of the run have no place of their own.
//
// The index never changes after the build: rebuilding is building anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Index {
 public:
  enum class KeyType { kCharacter, kNumeric };
  static constexpr uint32_t kNone = UINT32_MAX;

  // Character keys: `keys` holds one key of `length` bytes for each of the
  // `count` records, the key of record k at (k - 1) * length. Keys compare
  // byte by byte as unsigned values. A length of 0 makes every key equal:
  // the order is record-number order.
  static std::unique_ptr<Index> character(std::string key_text,
                                          std::string table, bool unique,
                                          int length, uint32_t count,
                                          std::vector<char> keys);
  // Numeric keys: one value per record, the key of record k at k - 1. Two
  // keys are equal when they round to the same multiple of a unit of the
  // last of `decimals` decimal places.
  static std::unique_ptr<Index> numeric(std::string key_text, std::string table,
                                        bool unique, int decimals,
                                        std::vector<double> keys);

  KeyType key_type() const { return type_; }
  const std::string& key_text() const { return key_text_; }
  const std::string& table() const { return table_; }
  bool unique() const { return unique_; }
  int key_length() const { return length_; }
  int decimals() const { return decimals_; }

  // Number of entries that navigation visits, and the record of entry `pos`.
  uint32_t size() const { return static_cast<uint32_t>(order_.size()); }
  uint32_t record(uint32_t pos) const { return order_[pos]; }
  // The entry of record `recno` (1-based); for a record that a unique index
  // hides, the entry of its key. kNone for a record the index does not hold.
  uint32_t position(uint32_t recno) const;
  // The key of entry `pos` of a character index, as stored.
  std::string_view entry_key(uint32_t pos) const {
    return {key_bytes(order_[pos]), static_cast<size_t>(length_)};
  }
  // The records of the entries in order.
  const std::vector<uint32_t>& records() const { return order_; }
  // The entry of every record, record k at k - 1.
  const std::vector<uint32_t>& positions() const { return position_; }

  // The first entry whose key matches, or kNone. A text matches over the
  // shorter of its length and the key length; a number matches a numeric
  // key within half a unit of its last decimal. A value of the other key
  // type matches nothing.
  // A search starts from the entry `near` when it is given: seeks that
  // come in ascending order of keys each cost a few steps.
  uint32_t seek_text(std::string_view text, uint32_t near = kNone) const;
  uint32_t seek_number(double value, uint32_t near = kNone) const;
  // Whether entry `pos` matches the value as the seeks above decide.
  bool matches_text(uint32_t pos, std::string_view text) const;
  bool matches_number(uint32_t pos, double value) const;

  // The file form: magic, key type, unique option, key length, decimals,
  // key text, table base name, entry count and the ordered record numbers.
  std::string serialize() const;

 private:
  Index() = default;
  const char* key_bytes(uint32_t recno) const {
    return char_keys_.data() +
           static_cast<size_t>(recno - 1) * static_cast<size_t>(length_);
  }
  double scaled(double value) const;

  KeyType type_ = KeyType::kCharacter;
  std::string key_text_;
  std::string table_;
  bool unique_ = false;
  int length_ = 0;
  int decimals_ = 0;
  std::vector<char> char_keys_;  // by record number
  std::vector<double>
      num_keys_;  // of the visited entries in order, scaled and rounded
  std::vector<uint32_t> order_;     // record numbers of the visited entries
  std::vector<uint32_t> position_;  // entry of each record, by record number
};

}  // namespace platform
