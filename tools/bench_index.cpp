// Index build, filtered indexed walk and seek over tables of 10^5 and 10^6
// records. The tables are generated once per size in a temporary folder,
// which is the current directory while the benchmarks run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "platform/error.h"
#include "platform/work_area.h"

namespace {

using platform::Condition;
using platform::Database;
using platform::IndexKey;
using platform::Value;
using platform::WorkArea;

std::filesystem::path bench_dir() {
  static std::filesystem::path dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cartavel-bench-XXXXXX")
            .string();
    char* made = ::mkdtemp(pattern.data());
    std::filesystem::path p = made != nullptr ? made : pattern;
    std::filesystem::current_path(p);
    return p;
  }();
  return dir;
}

// "t<n>.dbf": `country` C40 ("CITY123, COUNTRY7") and `tc` N5, random.
std::string table_for(int64_t n) {
  bench_dir();
  std::string name = "t" + std::to_string(n);
  if (std::filesystem::exists(name + ".dbf")) return name;
  Database db;
  WorkArea& a = db.select(1);
  a.create(name, {{"country", 'C', 40, 0}, {"tc", 'N', 5, 0}});
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> city(0, static_cast<int>(n / 3));
  std::uniform_int_distribution<int> tc(0, 9999);
  for (int64_t i = 0; i < n; ++i) {
    a.append_blank();
    a.put(0, Value("CITY" + std::to_string(city(rng)) + ", COUNTRY" +
                   std::to_string(i % 50)));
    a.put(1, Value::integer(tc(rng)));
  }
  return name;
}

// The table of `n` records, open in area 1 of `db`.
WorkArea& open_table(Database& db, int64_t n) {
  WorkArea& a = db.select(1);
  a.use(table_for(n));
  return a;
}

void build_index(benchmark::State& state, const char* file,
                 const IndexKey& key) {
  Database db;
  WorkArea& a = open_table(db, state.range(0));
  for (auto _ : state) a.index_on(file, key);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IndexBuildText(benchmark::State& state) {
  build_index(state, "country", IndexKey{"country", {"country"}, false});
}

void BM_IndexBuildNumeric(benchmark::State& state) {
  build_index(state, "tc", IndexKey{" -tc", {"tc"}, true});
}

// A walk through the descending index under a filter that reads a variable,
// as the maps walk their cities.
void BM_FilteredWalk(benchmark::State& state) {
  Database db;
  WorkArea& a = open_table(db, state.range(0));
  Value vsize = Value::integer(5000);
  int tc = a.field_pos("tc");
  a.set_filter(Condition{[&] { return a.number(tc) >= vsize.number().value(); },
                         "tc >= vsize"});
  a.index_on("tc", IndexKey{" -tc", {"tc"}, true});
  for (auto _ : state) {
    int64_t seen = 0;
    for (a.go_top(); !a.eof(); a.skip()) ++seen;
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Seek(benchmark::State& state) {
  Database db;
  WorkArea& a = open_table(db, state.range(0));
  a.index_on("country", IndexKey{"country", {"country"}, false});
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> city(0,
                                          static_cast<int>(state.range(0) / 3));
  for (auto _ : state) {
    bool found = a.seek(Value("CITY" + std::to_string(city(rng)) + ","));
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_IndexBuildText)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexBuildNumeric)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredWalk)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Arg(100000)->Arg(1000000);

}  // namespace

int main(int argc, char** argv) {
  platform::ErrorLog errors;  // a benchmark never stops at an error box
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(bench_dir(), ec);
  return 0;
}
