#include "support/significance_cities.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace significance_test {

ScratchDir::ScratchDir() {
  previous_ = std::filesystem::current_path().string();
  std::string pattern =
      (std::filesystem::temp_directory_path() / "significance-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void SignificanceTest::SetUp() {
  using platform::FieldSpec;
  platform::WorkArea& lines = run.db.select(4);
  lines.create("lines", {FieldSpec{"line", 'C', 150, 0}});
  lines.append_blank();
  lines.put("line", platform::Value(std::string(kHeader)));

  platform::WorkArea& table = run.db.select(3);
  table.create("ucities", {FieldSpec{"latit", 'C', 10, 0},
                           FieldSpec{"longit", 'C', 10, 0},
                           FieldSpec{"city", 'C', 40, 0},
                           FieldSpec{"country", 'C', 40, 0},
                           FieldSpec{"desc", 'N', 5, 0},
                           FieldSpec{"width", 'N', 5, 2},
                           FieldSpec{"percrank", 'N', 6, 2},
                           FieldSpec{"observed", 'N', 6, 0},
                           FieldSpec{"expected", 'N', 9, 4},
                           FieldSpec{"residual", 'N', 9, 3},
                           FieldSpec{"percent", 'N', 9, 3},
                           FieldSpec{"zscore", 'N', 9, 3}});
  run.vsize = platform::Value::integer(1);
  run.vobs = platform::Value::integer(0);
  run.out.set_console(false);
}

void SignificanceTest::add_city(const City& city) {
  using platform::Value;
  platform::WorkArea& table = cities();
  table.append_blank();
  table.put("latit", Value(city.latit));
  table.put("longit", Value(city.longit));
  table.put("city", Value(city.city));
  table.put("country", Value(city.country));
  table.put("desc", Value::integer(city.desc));
  table.put("observed", Value::integer(city.observed));
  table.put("expected", Value::real(city.expected, 4));
  table.put("residual", Value::real(city.residual, 3));
  if (city.zscore) table.put("zscore", Value::real(*city.zscore, 3));
}

std::string SignificanceTest::stored_zscore(int recno) {
  platform::WorkArea& table = cities();
  table.go_to(recno);
  return std::string(table.raw(table.field_pos("zscore")));
}

std::string SignificanceTest::read_file(std::string_view name) {
  std::ifstream in{std::string(name), std::ios::binary};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace significance_test
