// The bytes of a DBF table, made without the table layer: an input table as
// another program writes it, or the file the table layer must write, to
// compare with. The layout is the plain one: a 32-byte header, a 32-byte
// descriptor per field, the 0x0D that ends the header, the records back to
// back, and (if asked for) the end-of-file byte 0x1A. Integers are
// little-endian.
//
// This builder needs nothing but the standard library, so that the fuzz
// targets can use it too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct DbfField {
  std::string name;  // stored upper-cased, NUL-padded to 11 bytes
  char type = 'C';   // stored as given: 'C', 'N', or a type of other programs
  int width = 1;     // a character field keeps width / 256 in the decimals byte
  int decimals = 0;
};

struct DbfTable {
  std::vector<DbfField> fields = {};
  // One text per field for each record. A text is cut to its field's width
  // and padded with blanks to it, on the left in a numeric field; fields
  // after the last text of a record are blank.
  std::vector<std::vector<std::string>> records = {};
  // Record i (from 0) is marked deleted when marked[i] is true.
  std::vector<bool> marked = {};
  // Header bytes 1-3: year - 1900, month, day of the last change.
  std::array<uint8_t, 3> date = {99, 1, 2};
  uint8_t codepage = 0;        // header byte 29
  uint8_t change_counter = 0;  // header byte 31
  // Other programs end the file with 0x1A; the table layer never does.
  bool end_of_file = true;
};

std::string dbf_bytes(const DbfTable& table);

}  // namespace testing_support
