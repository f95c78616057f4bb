// The codes of the errors the run raises, and their fixed texts, in one
// place: every raise in the platform layer names its code from here, so that
// a code and its text cannot drift apart between files.
//
// Codes of run-time errors (ErrorKind::kRuntime) and I/O errors
// (ErrorKind::kIO) are kept apart by their kind, not by their number; a
// warning has code 0. Texts that carry a name or a number are built by the
// raising code; only the fixed ones are here.
#pragma once

#include <string_view>

namespace platform {

// A table file that exists but cannot be read as a table (I/O error on open).
inline constexpr int kOpenErrorCode = 21;

// A file that cannot be created: I/O error 101 "file '<name>'".
inline constexpr int kCreateErrorCode = 101;
// A file that cannot be written: I/O error 104 "Write error", and on a line
// of its own "file '<name>'".
inline constexpr int kWriteErrorCode = 104;
inline constexpr std::string_view kWriteErrorText = "Write error";

// An operator applied to values of kinds it does not take.
inline constexpr int kOperandErrorCode = 201;
inline constexpr std::string_view kConcatText =
    "strings can only be concatenated to strings";
inline constexpr std::string_view kAddText =
    "only dates or numerics can be added to numerics";
inline constexpr std::string_view kSubtractText =
    "only numerics can be subtracted from numerics";
inline constexpr std::string_view kExactEqualsText =
    "in exactly equals '==' operation";

// A numeric operator or a condition given a value it cannot take.
inline constexpr int kArgumentErrorCode = 202;
inline constexpr std::string_view kConditionText =
    "expected logical for condition";
inline constexpr std::string_view kMultiplyText =
    "only numerics can be multiplied";
inline constexpr std::string_view kDivideText = "only numerics can be divided";
inline constexpr std::string_view kNegateText = "only numerics can be negated";

// A value that does not fit its field (both overflow descriptions, and a
// value of the wrong kind for the field); the overflow descriptions end with
// "RTE 205 (<this text>)".
inline constexpr int kFieldOverflowCode = 205;
inline constexpr char kFieldOverflowText[] = "illegal field value";
// The operation that every text of code 205 names first.
inline constexpr char kFieldOverflowOperation[] = "FieldPut() or REPLACE...";

// A field name that the open table does not have: "field '<name>' not found".
inline constexpr int kNoFieldCode = 306;

// The creation checks of a new table: a bad field name, type or size (313),
// an unknown type (317), a field or record too large (320).
inline constexpr int kFieldDefinitionCode = 313;
inline constexpr std::string_view kEmptyFieldNameText = "Empty field name";
inline constexpr int kUnknownTypeCode = 317;
inline constexpr int kFieldSizeCode = 320;
inline constexpr std::string_view kNumericSizeText =
    "numeric field size exceeds 20 chars";
inline constexpr std::string_view kCharacterSizeText =
    "character field exceeds 64Kb";
inline constexpr std::string_view kRecordSizeText = "record size exceeds 64Kb";

// An operation on a work area with no open table.
inline constexpr int kNoDatabaseCode = 322;
inline constexpr std::string_view kNoDatabaseText = "No database opened";

// Memory the run needs cannot be had: an allocation, a thread or a mapping
// that the system refuses. Not a fault of any file.
inline constexpr int kMemoryErrorCode = 5300;
inline constexpr std::string_view kMemoryErrorText = "Not enough memory";

// Raises I/O error 104 "Write error" naming `file` as the run names it
// ("core.dbf"; no name when empty) (error.h); returns when the user goes on.
void raise_write_error(std::string_view file);
// Raises run-time error 5300 "Not enough memory"; then ends the run as
// "Abort" does (RunAborted{2}), also when the user chose "Ignore". Returns
// only when no handler is installed (error.h).
void raise_memory_error();

}  // namespace platform
