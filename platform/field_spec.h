// The description of one field of a table: its name, type letter, width and
// decimals. Table creation takes a list of these and checks it; an open table
// hands out the list as stored. A plain value, owned by whoever holds it.
#pragma once

#include <string>

namespace platform {

// One field of a table to be created, or of an open table.
struct FieldSpec {
  std::string name;  // as given; creation trims and upper-cases it
  char type = 'C';   // 'C' or 'N' (creation upper-cases the first letter)
  int width = 0;     // character widths above 255: see creation rules
  int decimals = 0;
};

}  // namespace platform
