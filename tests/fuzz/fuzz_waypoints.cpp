// Fuzzes the stages from the waypoint file to the ranked city table: the
// input bytes become "inp_gps.txt" (and, when the first byte is odd, a small
// "geo.dbf" stands beside it), then the import, the parse, the countries and
// merge, and the widths and ranks run over them. Errors the stages raise
// are passed over, as after "Ignore". The city table must come out whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/run.h"
#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/screen.h"
#include "platform/work_area.h"
#include "support/dbf_bytes.h"
#include "support/memory_file_system.h"

namespace {

class PassOver : public platform::ErrorHandler {
 public:
  void handle(const platform::ErrorReport&) override {}
};

// A table of one character field COUNTRY (width 40) with three records.
std::string geo_table() {
  return testing_support::dbf_bytes(
      {.fields = {{"country", 'C', 40}},
       .records = {{"France"}, {"United Kingdom"}, {"United States"}}});
}

uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The files live in memory, a fresh set for every input.
  static testing_support::MemoryFileSystem files;
  files.clear();
  static PassOver pass_over;
  platform::set_error_handler(&pass_over);
  files.put("inp_gps.txt",
            std::string(reinterpret_cast<const char*>(data), size));
  if (size > 0 && (data[0] & 1) != 0) files.put("geo.dbf", geo_table());
  {
    platform::NullScreen screen;
    analysis::Run run(screen);
    try {
      analysis::waypoint_import(run);
      analysis::city_table(run);
      analysis::countries_and_merge(run);
      analysis::width_and_rank(run);
    } catch (const platform::RunAborted&) {
    }
    run.db.close_all();
  }
  // The city table is whole: its header, and exactly its records.
  const std::string table = files.get("ucities.dbf");
  if (table.size() < 417 || le(table, 8, 2) != 417 || le(table, 10, 2) != 159 ||
      table.size() != 417 + static_cast<size_t>(le(table, 4, 4)) * 159) {
    abort();
  }
  return 0;
}
