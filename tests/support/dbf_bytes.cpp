/*
 * Builds the bytes of a DBF file from a DbfTable. The header carries the record count and both
 * lengths, each field gets a descriptor, and records are padded to their field widths. The file
 * can end with 0x1A. Values are written into preallocated space by put_le, and descriptors and
 * records are appended in order.
 */
#include "support/dbf_bytes.h"

#include <cctype>

namespace testing_support {

namespace {

// Writes `size` bytes, low byte first: 0x0161 with size 2 gives 0x61 then 0x01. The bytes must
// already exist, since nothing is appended.
void put_le(std::string& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + static_cast<size_t>(i)] =
        static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// A name keeps at most 10 characters, and the rest stays NUL. A character width is split over
// bytes 16 and 17, so 300 is stored as 44 and 1.
std::string descriptor(const DbfField& field) {
  std::string d(32, '\0');
  for (size_t i = 0; i < field.name.size() && i < 10; ++i) {
    d[i] = static_cast<char>(
        std::toupper(static_cast<unsigned char>(field.name[i])));
  }
  d[11] = field.type;
  if (field.type == 'C') {
    put_le(d, 16, static_cast<uint32_t>(field.width),
           2);  // width % 256, width / 256
  } else {
    d[16] = static_cast<char>(field.width);
    d[17] = static_cast<char>(field.decimals);
  }
  return d;
}

// Overlong text is cut on the right. A numeric field is right-aligned: "12" in width 5 gives "
// 12".
std::string stored_text(const DbfField& field, std::string text) {
  const size_t width = static_cast<size_t>(field.width);
  if (text.size() > width) text.resize(width);
  const std::string blanks(width - text.size(), ' ');
  return field.type == 'N' ? blanks + text : text + blanks;
}

}  // namespace

std::string dbf_bytes(const DbfTable& table) {
  // For C8 and N5, 1 + 8 + 5 = 14.
  uint32_t record_length = 1;  // the deletion byte
  for (const DbfField& f : table.fields)
    record_length += static_cast<uint32_t>(f.width);
  // With two fields, 32 + 64 + 1 = 97.
  const auto header_length =
      static_cast<uint32_t>(32 + 32 * table.fields.size() + 1);

  std::string bytes(32, '\0');
  bytes[0] = 0x03;
  for (size_t i = 0; i < 3; ++i)
    bytes[1 + i] = static_cast<char>(table.date[i]);
  put_le(bytes, 4, static_cast<uint32_t>(table.records.size()), 4);
  put_le(bytes, 8, header_length, 2);
  put_le(bytes, 10, record_length, 2);
  bytes[29] = static_cast<char>(table.codepage);
  bytes[31] = static_cast<char>(table.change_counter);
  for (const DbfField& f : table.fields) bytes += descriptor(f);
  bytes += '\x0D';

  for (size_t r = 0; r < table.records.size(); ++r) {
    const std::vector<std::string>& texts = table.records[r];
    // A record with no entry in marked is stored unmarked.
    bytes += r < table.marked.size() && table.marked[r] ? '*' : ' ';
    for (size_t k = 0; k < table.fields.size(); ++k) {
      bytes += stored_text(table.fields[k], k < texts.size() ? texts[k] : "");
    }
  }
  if (table.end_of_file) bytes += '\x1A';
  return bytes;
}

}  // namespace testing_support
