/*
 * Stores a Value into one field of a caller-owned record as the field's fixed-width text.
 * store_field checks the value's kind against the field type and raises code 205 on a mismatch or
 * an overflow. Numbers go through store_number, which formats them without raising anything.
 */
#include "platform/field_store.h"

#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/error_codes.h"
#include "platform/field_codec.h"

namespace platform {
namespace {

// A value of a kind the field does not take: code 205, naming the field.
void raise_wrong_kind(const char* field_kind, const FieldSpec& f,
                      const char* value_word) {
  raise_error(ErrorKind::kRuntime, kFieldOverflowCode,
              std::string(kFieldOverflowOperation) + ": " + field_kind +
                  " field " + f.name + " takes no " + value_word);
}

}  // namespace

bool store_field(const TableFile& table, char* rec, int pos,
                 const Value& value) {
  // The table's layout gives the field spec and the byte offset; pos must be a valid field index
  // and is not checked here.
  const FieldSpec& f = table.fields()[static_cast<size_t>(pos)];
  char* dest = rec + table.field_offset(pos);
  if (f.type == 'N') {
    if (!value.is_number()) {
      raise_wrong_kind("numeric", f,
                       value.is_string() ? "text" : "value of this kind");
      return false;
    }
    const double v = value.number().value();
    if (!store_number(table, rec, pos, v)) {
      raise_error(ErrorKind::kRuntime, kFieldOverflowCode,
                  numeric_overflow_description(v, f.width, f.decimals));
      // store_number returned before writing anything, so the blanks that format_numeric produced
      // never reached the record; they are written here.
      std::memset(dest, ' ', static_cast<size_t>(f.width));  // left blank
    }
    // A number of the right kind counts as stored even after an overflow.
    return true;
  }
  if (!value.is_string()) {
    raise_wrong_kind("character", f,
                     value.is_number() ? "number" : "value of this kind");
    return false;
  }
  std::string text;
  // On overflow the text is still the value cut to width: "ABCDEFG" in a width of 5 stores
  // "ABCDE".
  if (!format_character(value.text(), f.width, &text)) {
    raise_error(ErrorKind::kRuntime, kFieldOverflowCode,
                character_overflow_description(value.text(), f.width));
  }
  // Padding ensures exactly width bytes are copied.
  text.resize(static_cast<size_t>(f.width), ' ');
  std::memcpy(dest, text.data(), text.size());
  return true;
}

bool store_number(const TableFile& table, char* rec, int pos, double v) {
  const FieldSpec& f = table.fields()[static_cast<size_t>(pos)];
  std::string text;
  // Returning here leaves the field's old bytes in place.
  if (!format_numeric(v, f.width, f.decimals, &text)) return false;
  text.resize(static_cast<size_t>(f.width), ' ');
  std::memcpy(rec + table.field_offset(pos), text.data(), text.size());
  return true;
}

}  // namespace platform
