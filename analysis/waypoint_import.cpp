// The waypoint import: "inp_gps.txt" copied into "inp2.txt" with its line
// ends made CR LF, then read line by line into the working table `lines`
// (work area 1), one record of 150 characters per line.
#include <string>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/low_file.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {
namespace {

using platform::Value;

// The copy works on chunks of this many input bytes, each normalised by
// itself: a CR LF pair that straddles two chunks comes out as CR CR LF.
constexpr long kChunk = 100;

// Copies "inp_gps.txt" into a new "inp2.txt", chunk by chunk: every LF
// becomes CR LF, then every CR CR pair (counted from the left) a single CR,
// so LF and CR LF line ends both come out as CR LF. The last, short chunk
// loses its trailing blanks. A missing input reads -1 at once and leaves
// "inp2.txt" empty; an output that cannot be created raises its error and
// swallows every write, and the import then finds no "inp2.txt" to read.
void normalise_line_ends() {
  const int infile = platform::fopen_read("inp_gps.txt");
  platform::erase_file("inp2.txt");
  const int outfile = platform::fcreate("inp2.txt");
  for (;;) {
    std::string buffer = platform::space(kChunk);
    const long v1 = platform::fread(infile, buffer, kChunk);
    buffer = platform::strtran(buffer, "\n", "\r\n");
    buffer = platform::strtran(buffer, "\r\r", "\r");
    if (v1 < kChunk) {
      // Fewer bytes, 0 at the end of the file, or -1 after an error.
      const long v2 = static_cast<long>(platform::trim(buffer).size());
      platform::fwrite(outfile, buffer, v2);
      break;
    }
    platform::fwrite(outfile, buffer, static_cast<long>(buffer.size()));
  }
  platform::fclose(infile);
  platform::fclose(outfile);
}

}  // namespace

void waypoint_import(Run& run) {
  platform::ScopedPlace place("CARTAVEL", "waypoint import");
  normalise_line_ends();

  platform::WorkArea& area = run.db.area(1);
  platform::erase_file("temp.dbf");
  area.create_structure("temp");
  area.append_blank();
  area.put("field_name", Value("line"));
  area.put("field_len", Value::integer(150));
  area.put("field_type", Value("c"));

  platform::erase_file("lines.dbf");
  area.create_from("lines", "temp");
  area.append_from_text("inp2.txt");
  // Leaves the area on the first line after the header; the city table
  // walks `lines` from its first record anyway.
  area.go_top();
  area.skip();
}

}  // namespace analysis
