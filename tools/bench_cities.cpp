// bench_cities: the stages from the waypoint file to the ranked city table
// (import, city table, countries and merge, width and rank) on a generated
// waypoint file of 20,000 cities, each on one to three lines in shuffled
// order, with a "geo.dbf" that gives every line its city's country.
//
// The files are made once in a temporary folder, which is the current
// directory while the benchmark runs; each iteration is a fresh run of the
// four stages over them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/run.h"
#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/screen.h"

namespace {

constexpr int kCities = 20000;
constexpr int kCountryWidth = 40;

struct Line {
  int city;
  int count;
};

void write_inputs() {
  std::mt19937 random(7);
  std::vector<Line> lines;
  for (int c = 0; c < kCities; ++c) {
    const int copies = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < copies; ++k)
      lines.push_back({c, static_cast<int>(random() % 300)});
  }
  std::shuffle(lines.begin(), lines.end(), random);

  std::string text = "type,latitude,longitude,name,desc,color,width\r\n";
  for (const Line& l : lines) {
    text += "W," + std::to_string(40 + l.city % 20) + ".5," +
            std::to_string(l.city % 90) + ".25,City " + std::to_string(l.city) +
            ",number = " + std::to_string(l.count) + ",,,\n";
  }
  std::ofstream("inp_gps.txt", std::ios::binary) << text;

  // geo.dbf: one character field COUNTRY, one record per waypoint line.
  const auto n = static_cast<uint32_t>(lines.size());
  std::string table(32, '\0');
  table[0] = 0x03;
  for (int i = 0; i < 4; ++i)
    table[4 + i] = static_cast<char>((n >> (8 * i)) & 0xff);
  table[8] = 65;
  table[10] = 1 + kCountryWidth;
  std::string descriptor(32, '\0');
  descriptor.replace(0, 7, "COUNTRY");
  descriptor[11] = 'C';
  descriptor[16] = kCountryWidth;
  table += descriptor + "\r";
  for (const Line& l : lines) {
    std::string country = "Country " + std::to_string(l.city % 150);
    country.resize(kCountryWidth, ' ');
    table += " " + country;
  }
  table += "\x1a";
  std::ofstream("geo.dbf", std::ios::binary) << table;
}

class PassOver : public platform::ErrorHandler {
 public:
  void handle(const platform::ErrorReport&) override { ++errors; }
  int errors = 0;
};

void BM_CityStages(benchmark::State& state) {
  PassOver pass_over;
  platform::set_error_handler(&pass_over);
  for (auto _ : state) {
    platform::NullScreen screen;
    analysis::Run run(screen);
    analysis::waypoint_import(run);
    analysis::city_table(run);
    analysis::countries_and_merge(run);
    analysis::width_and_rank(run);
    state.counters["cities"] = static_cast<double>(run.db.area(2).reccount());
    run.db.close_all();
  }
  state.counters["errors"] = pass_over.errors;
  platform::set_error_handler(nullptr);
}
BENCHMARK(BM_CityStages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("bench-cities-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  write_inputs();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(folder);
  return 0;
}
