// The byte layout of a DBF table file as this layer writes and reads it.
//
// A file is a 32-byte header, one 32-byte descriptor per field, the 0x0D
// terminator, then the records back to back. Every integer is little-endian.
// Only the constants live here; table_file_header.cpp does the decoding.
#pragma once

#include <cstdint>

namespace platform::dbf {

// ---- File header (bytes 0..31) ----------------------------------------------
constexpr int kHeaderSize = 32;
constexpr uint8_t kVersion = 0x03;        // plain table, no memo file
constexpr int kVersionOffset = 0;         // 1 byte
constexpr int kDateOffset = 1;            // 3 bytes: year - 1900, month, day
constexpr int kRecordCountOffset = 4;     // 4 bytes, unsigned
constexpr int kHeaderLengthOffset = 8;    // 2 bytes
constexpr int kRecordLengthOffset = 10;   // 2 bytes
constexpr int kChangeCounterOffset = 31;  // 1 byte; bytes 12..30 are zero
constexpr uint8_t kNewChangeCounter = 1;

// ---- Field descriptors (32 bytes each, from byte 32) ------------------------
constexpr int kDescriptorSize = 32;
constexpr int kNameOffset = 0;  // 11 bytes, NUL-padded
constexpr int kNameBytes = 11;
constexpr int kMaxNameLength = 10;   // 11 bytes less the closing NUL
constexpr int kTypeOffset = 11;      // 1 byte: 'C' or 'N'
constexpr int kWidthOffset = 16;     // 1 byte; a character field: width % 256
constexpr int kDecimalsOffset = 17;  // 1 byte; a character field: width / 256

// ---- End of the header, records ---------------------------------------------
constexpr uint8_t kHeaderTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;  // written by others; never by us
constexpr char kNotDeleted = ' ';
constexpr char kDeleted = '*';

// The header length for n fields: 32 + 32 * n + 1 (the terminator).
constexpr int header_length_for(int fields) {
  return kHeaderSize + kDescriptorSize * fields + 1;
}

// ---- Limits of a field list -------------------------------------------------
constexpr int kMaxCharacterWidth = 65535;  // widths 1..65535: 16 bits in 16/17
constexpr int kMaxNumericWidth = 20;
constexpr int kMaxNumericDecimals = 18;
constexpr int kMaxOtherWidth =
    255;  // other types: one byte each for width and decimals
constexpr int kMaxRecordLength = 65535;  // 1 + sum of widths, 16 bits
constexpr int kMaxHeaderLength = 65535;  // 16 bits at offset 8

}  // namespace platform::dbf
