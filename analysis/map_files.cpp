// The common form of the three maps: which cities they show and in what
// order, the writing of a map through the text-output channel into
// "temp.txt", and the copy of "temp.txt" into the map file.
#include "analysis/map_files.h"

#include <string>

#include "platform/low_file.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {
namespace {

using platform::Value;

constexpr std::string_view kWorkingFile = "temp.txt";
constexpr char kLineFeed = '\n';
constexpr char kEndOfFileMark = 26;  // Ctrl-Z, which map files never carry
// The copy reads "temp.txt" in blocks; the size changes nothing in the
// result, only the number of reads.
constexpr long kCopyBlock = 64 * 1024;

}  // namespace

platform::Condition map_condition(Run& run, platform::WorkArea& cities) {
  platform::Condition condition;
  condition.text = "desc >= vsize .and. observed >= vobs";
  // Both variables are read at every test, so a map sees their current
  // values; the second comparison is made only when the first holds.
  condition.test = [&run, &cities]() {
    return platform::ge(cities.get("desc"), run.vsize) &&
           platform::ge(cities.get("observed"), run.vobs);
  };
  return condition;
}

void write_map(Run& run, platform::WorkArea& lines, platform::WorkArea& cities,
               const std::function<std::string()>& line_of) {
  run.out.set_alternate_file(kWorkingFile);
  run.out.set_alternate(true);

  // The header line: the first line of the waypoint file as imported. An
  // empty `lines` reads blank at its end, which gives an empty header line.
  lines.go_top();
  run.out.line(platform::trim(platform::text_of(lines.get("line"))));

  cities.set_filter(map_condition(run, cities));
  cities.index_on("desc", platform::IndexKey{" -desc", {"desc"}, true});
  // Guarded by used(): an empty area has no end to reach.
  while (cities.used() && !cities.eof()) {
    run.out.line(line_of());
    cities.skip();
  }

  run.out.set_alternate(false);
  run.out.set_alternate_file("");
}

// "temp.txt" begins with the line feed that the channel writes before the
// header line; the map file starts with the header itself. The rest is copied
// as it stands but for end-of-file marks, and blanks at the very end of the
// file are dropped. Blanks are held back until a later byte shows they are
// not at the end, so the copy streams in blocks whatever the map's size.
void copy_map(std::string_view map_file) {
  const int infile = platform::fopen_read(kWorkingFile);
  platform::erase_file(map_file);
  const int outfile = platform::fcreate(map_file);

  std::string buffer;
  std::string out;
  long pending_blanks = 0;
  bool first_byte = true;
  for (;;) {
    buffer.assign(static_cast<size_t>(kCopyBlock), ' ');
    const long read = platform::fread(infile, buffer, kCopyBlock);
    if (read <= 0) break;
    out.clear();
    for (long i = 0; i < read; ++i) {
      const char c = buffer[static_cast<size_t>(i)];
      if (first_byte) {
        first_byte = false;
        if (c == kLineFeed) continue;
      }
      if (c == kEndOfFileMark) continue;
      if (c == ' ') {
        ++pending_blanks;
        continue;
      }
      out.append(static_cast<size_t>(pending_blanks), ' ');
      pending_blanks = 0;
      out.push_back(c);
    }
    platform::fwrite(outfile, out, static_cast<long>(out.size()));
    if (read < kCopyBlock) break;
  }

  platform::fclose(infile);
  platform::fclose(outfile);
}

std::string waypoint_line(platform::WorkArea& cities,
                          std::string_view description, std::string_view colour,
                          std::string_view width) {
  std::string line = "W,";
  line += platform::alltrim(platform::text_of(cities.get("latit")));
  line += ',';
  line += platform::alltrim(platform::text_of(cities.get("longit")));
  line += ',';
  line += platform::alltrim(platform::text_of(cities.get("city")));
  line += ',';
  line += description;
  line += ',';
  line += colour;
  line += ',';
  line += width;
  line += ",,";
  return line;
}

}  // namespace analysis
