// Fuzzes the stages from the waypoint file to the ranked city table: the
// input bytes become "inp_gps.txt" (and, when the first byte is odd, a small
// "geo.dbf" stands beside it), then the import, the parse, the countries and
// merge, and the widths and ranks run over them. Errors the stages raise
// are passed over, as after "Ignore". The city table must come out whole.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "analysis/run.h"
#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/screen.h"
#include "platform/work_area.h"
#include "support/dbf_bytes.h"

namespace {

class PassOver : public platform::ErrorHandler {
 public:
  void handle(const platform::ErrorReport&) override {}
};

void write_bytes(const char* name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A table of one character field COUNTRY (width 40) with three records.
std::string geo_table() {
  return testing_support::dbf_bytes(
      {.fields = {{"country", 'C', 40}},
       .records = {{"France"}, {"United Kingdom"}, {"United States"}}});
}

// One scratch directory for the whole session. It is the current directory
// only while an input runs, so that libFuzzer's own relative paths (the
// corpus, crash files) keep their meaning.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/fuzz-waypoints-XXXXXX";
    if (mkdtemp(pattern) == nullptr || getcwd(home_, sizeof home_) == nullptr)
      abort();
    path_ = pattern;
  }
  void enter() const {
    if (chdir(path_.c_str()) != 0) abort();
  }
  void leave() const {
    if (chdir(home_) != 0) abort();
  }

 private:
  std::string path_;
  char home_[4096] = {};
};

uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch;
  scratch.enter();
  static PassOver pass_over;
  platform::set_error_handler(&pass_over);
  write_bytes("inp_gps.txt",
              std::string(reinterpret_cast<const char*>(data), size));
  if (size > 0 && (data[0] & 1) != 0) {
    write_bytes("geo.dbf", geo_table());
  } else {
    unlink("geo.dbf");
  }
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
  const std::string table = read_bytes("ucities.dbf");
  if (table.size() < 417 || le(table, 8, 2) != 417 || le(table, 10, 2) != 159 ||
      table.size() != 417 + static_cast<size_t>(le(table, 4, 4)) * 159) {
    abort();
  }
  scratch.leave();
  return 0;
}
