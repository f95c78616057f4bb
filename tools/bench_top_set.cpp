// Benchmark of the top set and of the observed and expected counts over
// 10^6 items and 3 x 10^6 addresses, with the items in few or in many groups:
// the cost must follow the number of records, not the number of groups.
//
// The tables are generated once per group count in a scratch folder under
// the system's temporary directory (removed at the end), written straight as
// DBF bytes so that generation takes seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/run.h"
#include "analysis/stages.h"
#include "platform/dbf_format.h"
#include "platform/screen.h"

namespace {

constexpr int64_t kItems = 1000000;
constexpr int kAddressesPerItem = 3;
constexpr int kCities = 2000;

struct Field {
  const char* name;
  char type;
  int width;
  int decimals;
};

// Writes a table as other programs do: header, descriptors, records, and the
// end-of-file byte. `fill` writes record k's fields after its deletion byte.
template <typename Fill>
void write_table(const std::string& name, const std::vector<Field>& fields, int64_t records,
                 Fill fill) {
  namespace dbf = platform::dbf;
  int record_length = 1;
  for (const Field& f : fields) record_length += f.width;
  const int header_length = dbf::header_length_for(static_cast<int>(fields.size()));
  std::string header(static_cast<size_t>(header_length), '\0');
  header[dbf::kVersionOffset] = static_cast<char>(dbf::kVersion);
  header[1] = 124;
  header[2] = 1;
  header[3] = 1;
  for (int i = 0; i < 4; ++i) {
    header[static_cast<size_t>(dbf::kRecordCountOffset + i)] =
        static_cast<char>((records >> (8 * i)) & 0xFF);
  }
  header[dbf::kHeaderLengthOffset] = static_cast<char>(header_length & 0xFF);
  header[dbf::kHeaderLengthOffset + 1] = static_cast<char>(header_length >> 8);
  header[dbf::kRecordLengthOffset] = static_cast<char>(record_length & 0xFF);
  header[dbf::kRecordLengthOffset + 1] = static_cast<char>(record_length >> 8);
  for (size_t i = 0; i < fields.size(); ++i) {
    char* d = header.data() + dbf::kHeaderSize + dbf::kDescriptorSize * i;
    for (int c = 0; fields[i].name[c] != '\0'; ++c) {
      d[c] = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[i].name[c])));
    }
    d[dbf::kTypeOffset] = fields[i].type;
    d[dbf::kWidthOffset] = static_cast<char>(fields[i].width);
    d[dbf::kDecimalsOffset] = static_cast<char>(fields[i].decimals);
  }
  header.back() = static_cast<char>(dbf::kHeaderTerminator);

  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::string block;
  std::string record(static_cast<size_t>(record_length), ' ');
  for (int64_t k = 0; k < records; ++k) {
    std::fill(record.begin(), record.end(), ' ');
    fill(k, record.data() + 1);
    block += record;
    if (block.size() > (1 << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  block += static_cast<char>(dbf::kEndOfFile);
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Text left-aligned in a field, or a number right-aligned.
void put_text(char* at, int width, const std::string& text) {
  for (size_t i = 0; i < text.size() && i < static_cast<size_t>(width); ++i) at[i] = text[i];
}
void put_number(char* at, int width, int64_t value) {
  const std::string text = std::to_string(value);
  for (size_t i = 0; i < text.size(); ++i) at[static_cast<size_t>(width) - text.size() + i] = text[i];
}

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
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-top-set-XXXXXX").string();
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
      keys[static_cast<size_t>(k)] = static_cast<int>(random() % static_cast<uint64_t>(groups));
    }
    write_table(path + "/core.dbf",
                {{"py", 'C', 6, 0}, {"dt", 'C', 10, 0}, {"tc", 'N', 5, 0}, {"nr", 'C', 10, 0}},
                kItems, [&](int64_t k, char* r) {
                  put_text(r, 6, "G" + std::to_string(keys[static_cast<size_t>(k)]));
                  put_text(r + 6, 10, "Article");
                  put_number(r + 16, 5, counts[static_cast<size_t>(k)]);
                  put_text(r + 21, 10, "I" + std::to_string(k));
                });
    std::vector<int> address_city(static_cast<size_t>(kItems * kAddressesPerItem));
    for (int& c : address_city) c = static_cast<int>(random() % kCities);
    write_table(path + "/cs1.dbf", {{"nr", 'C', 10, 0}, {"country", 'C', 40, 0}},
                kItems * kAddressesPerItem, [&](int64_t k, char* r) {
                  put_text(r, 10, "I" + std::to_string(k / kAddressesPerItem));
                  put_text(r + 10, 40,
                           city_name(address_city[static_cast<size_t>(k)]) + ", LAND");
                });
    write_table(path + "/ucities.dbf",
                {{"latit", 'C', 10, 0},
                 {"longit", 'C', 10, 0},
                 {"city", 'C', 40, 0},
                 {"country", 'C', 40, 0},
                 {"desc", 'N', 5, 0},
                 {"width", 'N', 5, 2},
                 {"percrank", 'N', 6, 2},
                 {"observed", 'N', 6, 0},
                 {"expected", 'N', 9, 4},
                 {"residual", 'N', 9, 3},
                 {"percent", 'N', 9, 3},
                 {"zscore", 'N', 9, 3}},
                kCities, [&](int64_t k, char* r) {
                  put_text(r, 10, "52.1");
                  put_text(r + 10, 10, "4.4");
                  put_text(r + 20, 40, city_name(k));
                  put_text(r + 60, 40, "Land");
                  put_number(r + 100, 5, kItems * kAddressesPerItem / kCities);
                });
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
  state.SetLabel(std::to_string(state.range(0)) + " groups, 3x10^6 addresses, " +
                 std::to_string(kCities) + " cities");
}

BENCHMARK(BM_TopSet)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ObservedExpected)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
