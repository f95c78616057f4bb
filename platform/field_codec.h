// Field text and field values: how a value is stored as the fixed-width text
// of a character or numeric field, how a numeric field's text is read back,
// which stored numbers a copy may take as they stand or only move into place
// (they must agree with the store), and the descriptions of the two
// field-overflow errors (code 205).
//
// These are pure functions of their arguments; raising the errors is the
// caller's part (the work area raises, then stores what these return).
#pragma once

#include <string>
#include <string_view>

#include "platform/error_codes.h"  // kFieldOverflowCode
#include "platform/field_spec.h"

namespace platform {

// Reads a numeric field's text the layer's own way, step by step in double
// precision: blanks and tabs skipped, an optional sign, up to 9 integer digits
// gathered whole then one digit at a time, fraction digits scaled by repeated
// multiplication with 0.1, an optional exponent; reading stops at the first
// byte that fits none of these. A blank or empty text reads 0. This is not the
// correctly rounded conversion: "1.960" reads one unit in the last place above
// 1.96, while "2.576" reads exactly.
double read_numeric(std::string_view field_text);

// The text of `value` in a numeric field of `width` and `decimals`: rounded
// half away from zero to `decimals`, fixed-point with exactly `decimals`
// digits after the point (none when 0), right-aligned in `width`. Returns
// false when that text is longer than `width` (or the value is not finite);
// `text` then holds `width` blanks, which is what the field gets.
bool format_numeric(double value, int width, int decimals, std::string* text);

// The text of `value` in a character field of `width`: padded with blanks or
// cut to `width`. Returns false when the value without its trailing blanks is
// longer than `width` (the overflow error is due); `text` holds the cut text.
bool format_character(std::string_view value, int width, std::string* text);

// "KARTEL:FieldPut() or REPLACE...;Character field overflow, loosing data;
// '<first 20 of the trimmed text>...' trimmed lenght=<n> > C<width>.0 field;
// RTE 205 (illegal field value)" for a text that overflows its field.
std::string character_overflow_description(std::string_view value, int width);

// "KARTEL:FieldPut() or REPLACE...;numeric field overflow in assign;
// <value, decimals + 2> = <rounded, decimals> > N<width>.<decimals> field;
// RTE 205 (illegal field value)".
std::string numeric_overflow_description(double value, int width, int decimals);

// Whether the stored text of a numeric field without decimals reads back and
// stores again as itself: blanks, an optional minus, then digits without a
// leading zero ("0" alone aside), at most 15 of them so that a double holds
// the number exactly. Copies take such a text as it stands.
bool stores_as_itself(std::string_view text, const FieldSpec& field);

// Stores a whole number written with blanks after it (as another program
// may left-align it) into `dest`, text.size() bytes of a numeric field of
// that width without decimals: the text as format_numeric stores the number
// it reads as, which then stores as itself. False, storing nothing, for any
// other text: a leading zero or '+', more than 15 digits, a blank between.
bool store_left_aligned(std::string_view text, char* dest);

// The number a numeric field's stored text reads as, as read_numeric reads
// it; the common text (blanks, an optional minus, up to 15 digits) is read
// at once.
double stored_number(std::string_view text);

}  // namespace platform
