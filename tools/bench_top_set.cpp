// Benchmark of the top set and of the observed and expected counts over
// 10^6 items and 3 x 10^6 addresses, with the items in few or in many groups:
// the cost must follow the number of records, not the number of groups.
//
// The tables are generated once per group count in a scratch folder under
// the system's temporary directory (removed at the end), written straight as
// DBF bytes by the tools' table writer so that generation takes seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/run.h"
#include "analysis/stages.h"
#include "platform/screen.h"
#include "tools/table_writer.h"

namespace {

constexpr int64_t kItems = 1000000;
constexpr int kAddressesPerItem = 3;
constexpr int kCities = 2000;

std::string city_name(int64_t c) { return "CITY" + std::to_string(c); }

// One folder per group count, made on first use.
class Tables {
 public:
  static Tables& get() {
    static Tables tables;
    return tables;
  }
  ~Tables() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& folder(int groups) {
    auto it = folders_.find(groups);
    if (it != folders_.end()) return it->second;
    const std::string path = root_ + "/groups" + std::to_string(groups);
    std::filesystem::create_directories(path);
    generate(path, groups);
    return folders_[groups] = path;
  }

 private:
  Tables() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bench-top-set-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }

  static void generate(const std::string& path, int groups) {
    std::mt19937_64 random(static_cast<uint64_t>(groups));
    // Skewed counts with many ties, as citation counts are.
    std::vector<int> counts(kItems);
    std::vector<int> keys(kItems);
    for (int64_t k = 0; k < kItems; ++k) {
      const double u = static_cast<double>(random() % 1000000) / 1000000.0;
      counts[static_cast<size_t>(k)] = static_cast<int>(u * u * u * 900);
      keys[static_cast<size_t>(k)] =
          static_cast<int>(random() % static_cast<uint64_t>(groups));
    }
    // A fixed date keeps the files the same from run to run.
    std::tm date{};
    date.tm_year = 124;
    date.tm_mon = 0;
    date.tm_mday = 1;
    using Writer = tools::TableWriter;
    Writer core(
        path + "/core.dbf",
        {{"PY", 'C', 6}, {"DT", 'C', 10}, {"TC", 'N', 5}, {"NR", 'C', 10}},
        &date);
    for (int64_t k = 0; k < kItems; ++k) {
      core.begin_record();
      core.text(0, "G" + std::to_string(keys[static_cast<size_t>(k)]));
      core.text(1, "Article");
      core.number(2, counts[static_cast<size_t>(k)]);
      core.text(3, "I" + std::to_string(k));
    }
    if (!core.finish()) std::abort();
    std::vector<int> address_city(
        static_cast<size_t>(kItems * kAddressesPerItem));
    for (int& c : address_city) c = static_cast<int>(random() % kCities);
    Writer cs1(path + "/cs1.dbf", {{"NR", 'C', 10}, {"COUNTRY", 'C', 40}},
               &date);
    for (int64_t k = 0; k < kItems * kAddressesPerItem; ++k) {
      cs1.begin_record();
      cs1.text(0, "I" + std::to_string(k / kAddressesPerItem));
      cs1.text(1, city_name(address_city[static_cast<size_t>(k)]) + ", LAND");
    }
    if (!cs1.finish()) std::abort();
    Writer ucities(path + "/ucities.dbf",
                   {{"LATIT", 'C', 10},
                    {"LONGIT", 'C', 10},
                    {"CITY", 'C', 40},
                    {"COUNTRY", 'C', 40},
                    {"DESC", 'N', 5},
                    {"WIDTH", 'N', 5, 2},
                    {"PERCRANK", 'N', 6, 2},
                    {"OBSERVED", 'N', 6},
                    {"EXPECTED", 'N', 9, 4},
                    {"RESIDUAL", 'N', 9, 3},
                    {"PERCENT", 'N', 9, 3},
                    {"ZSCORE", 'N', 9, 3}},
                   &date);
    for (int64_t k = 0; k < kCities; ++k) {
      ucities.begin_record();
      ucities.text(0, "52.1");
      ucities.text(1, "4.4");
      ucities.text(2, city_name(k));
      ucities.text(3, "Land");
      ucities.number(4, kItems * kAddressesPerItem / kCities);
    }
    if (!ucities.finish()) std::abort();
  }

  std::string root_;
  std::map<int, std::string> folders_;
};

// Runs the benchmark's body in the folder of its group count.
class InFolder {
 public:
  explicit InFolder(const std::string& path) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
    if (chdir(path.c_str()) != 0) std::abort();
  }
  ~InFolder() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::abort();
  }

 private:
  std::string previous_;
};

void BM_TopSet(benchmark::State& state) {
  const InFolder folder(Tables::get().folder(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    platform::NullScreen screen;
    analysis::Run run(screen);
    analysis::top_set(run);
    run.db.close_all();
  }
  state.SetLabel(std::to_string(state.range(0)) + " groups, 10^6 items");
}

void BM_ObservedExpected(benchmark::State& state) {
  const InFolder folder(Tables::get().folder(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    platform::NullScreen screen;
    analysis::Run run(screen);
    analysis::top_set(run);
    state.ResumeTiming();
    analysis::observed_expected(run);
    run.db.close_all();
  }
  state.SetLabel(std::to_string(state.range(0)) +
                 " groups, 3x10^6 addresses, " + std::to_string(kCities) +
                 " cities");
}

BENCHMARK(BM_TopSet)
    ->Arg(10)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ObservedExpected)
    ->Arg(10)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
