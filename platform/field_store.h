// Storing a value into a field of a record in place: the value is turned
// into the field's fixed-width text (field_codec.h) and copied over the
// field's bytes, with the overflow and kind errors (205) raised on the way.
// The record belongs to the caller; the table only gives the layout.
#pragma once

#include "platform/table_file.h"
#include "platform/value.h"

namespace platform {

// Stores `value` into field `pos` of `rec`, a record of `table` (the
// deletion byte first), raising the overflow and type errors. An overflowing
// number leaves the field blank, an overflowing text is cut. Returns false
// when nothing was stored (a value of the wrong kind).
bool store_field(const TableFile& table, char* rec, int pos,
                 const Value& value);

// Stores the number `v` into numeric field `pos` of `rec` as store_field
// stores it, raising nothing: false, the field untouched, when the number
// does not fit the field.
bool store_number(const TableFile& table, char* rec, int pos, double v);

}  // namespace platform
