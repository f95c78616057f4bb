// bench_run: the whole run, headless, on a large generated input set.
//
//   bench_run [--items N] [--cities C] [--years Y] [--seed S] [--repeat R] [--keep]
//
// Makes the input set once in a temporary folder (by default 10^6 items and
// 3x10^6 addresses, about 750 MB of tables), then, R times (default 1), copies
// it into a fresh folder and runs the stages of the main procedure one by one
// there, on a screen that shows nothing, with the form's default values.
// Prints the time of every stage, the total, and the peak memory of the
// process. Errors that the run raises are counted and the first one printed
// (a sound run raises none). --keep leaves the temporary folder behind.
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/run.h"
#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/screen.h"
#include "tools/input_set.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory of the process so far, in megabytes.
double peak_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <class T>
bool parse_number(std::string_view text, T* out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end;
}

uint64_t folder_bytes(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// Records the errors the run raises and goes on, as "Ignore" would.
class ErrorCounter : public platform::ErrorHandler {
 public:
  ErrorCounter() { platform::set_error_handler(this); }
  ~ErrorCounter() override { platform::set_error_handler(nullptr); }
  void handle(const platform::ErrorReport& report) override {
    if (count++ == 0) first = report;
  }
  int count = 0;
  platform::ErrorReport first;
};

struct Stage {
  const char* name;
  void (*run)(analysis::Run&);
};

// Runs every stage in the current folder; prints one line per stage.
double run_once() {
  platform::NullScreen screen;
  analysis::Run run(screen);
  ErrorCounter errors;
  static const Stage kStages[] = {
      {"waypoint_import", analysis::waypoint_import},
      {"city_table", analysis::city_table},
      {"countries_and_merge", analysis::countries_and_merge},
      {"width_and_rank", analysis::width_and_rank},
      {"map_by_size", analysis::map_by_size},
      {"top_set", analysis::top_set},
      {"observed_expected", analysis::observed_expected},
      {"write_residual_map", analysis::write_residual_map},
      {"chisquare_report", analysis::chisquare_report},
      {"copy_residual_map", analysis::copy_residual_map},
      {"z_test", analysis::z_test},
      {"zscore_map", analysis::zscore_map},
      {"end_of_run", analysis::end_of_run},
  };
  const Clock::time_point start = Clock::now();
  Clock::time_point stage_start = start;
  if (!analysis::start_screens(run)) {
    std::printf("  the start screens ended the run\n");
    return seconds_since(start);
  }
  std::printf("  %-22s %8.3f s\n", "start_screens", seconds_since(stage_start));
  for (const Stage& stage : kStages) {
    stage_start = Clock::now();
    stage.run(run);
    std::printf("  %-22s %8.3f s\n", stage.name, seconds_since(stage_start));
  }
  const double total = seconds_since(start);
  std::printf("  %-22s %8.3f s\n", "whole run", total);
  if (errors.count > 0) {
    std::printf("  %d errors raised; the first: %d %s (%s, %s)\n", errors.count, errors.first.code,
                errors.first.description.c_str(), errors.first.procedure.c_str(),
                errors.first.place.c_str());
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  tools::InputSetOptions options;
  options.items = 1000000;
  options.cities = 3000;
  options.years = 10;
  int repeat = 1;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    bool ok = true;
    if (arg == "--keep") {
      keep = true;
    } else if (arg == "--items" && has_value) {
      ok = parse_number(argv[++i], &options.items);
    } else if (arg == "--cities" && has_value) {
      ok = parse_number(argv[++i], &options.cities);
    } else if (arg == "--years" && has_value) {
      ok = parse_number(argv[++i], &options.years);
    } else if (arg == "--seed" && has_value) {
      ok = parse_number(argv[++i], &options.seed);
    } else if (arg == "--repeat" && has_value) {
      ok = parse_number(argv[++i], &repeat) && repeat >= 1;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr,
                   "usage: bench_run [--items N] [--cities C] [--years Y] [--seed S] "
                   "[--repeat R] [--keep]\n");
      return 1;
    }
  }

  std::string scratch = (fs::temp_directory_path() / "cartavel-bench.XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    std::perror("bench_run: mkdtemp");
    return 1;
  }
  const fs::path root = scratch;
  const fs::path input = root / "input";
  fs::create_directory(input);

  Clock::time_point start = Clock::now();
  tools::InputSetSummary summary;
  const std::string error = tools::write_input_set(input, options, &summary);
  if (!error.empty()) {
    std::fprintf(stderr, "bench_run: %s\n", error.c_str());
    return 1;
  }
  std::printf("input: %lld items, %lld addresses, %d cities on %lld lines, %.0f MB, made in %.2f s\n",
              static_cast<long long>(summary.items), static_cast<long long>(summary.addresses),
              summary.mapped_cities, static_cast<long long>(summary.waypoint_lines),
              static_cast<double>(folder_bytes(input)) / 1e6, seconds_since(start));
  std::printf("peak memory after making the input: %.0f MB\n", peak_megabytes());

  const fs::path home = fs::current_path();
  for (int k = 1; k <= repeat; ++k) {
    const fs::path folder = root / ("run" + std::to_string(k));
    fs::create_directory(folder);
    for (const auto& entry : fs::directory_iterator(input)) {
      fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    fs::current_path(folder);
    std::printf("run %d in %s\n", k, folder.c_str());
    run_once();
    fs::current_path(home);
    if (!keep) fs::remove_all(folder);
  }
  std::printf("peak memory of the process: %.0f MB\n", peak_megabytes());
  if (keep) {
    std::printf("kept: %s\n", root.c_str());
  } else {
    fs::remove_all(root);
  }
  return 0;
}
