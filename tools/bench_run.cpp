// bench_run: the whole run, headless, on a large generated input set.
//
//   bench_run [--items N] [--cities C] [--years Y] [--seed S] [--repeat R]
//             [--threads T] [--input DIR] [--keep]
//
// Makes the input set once in a temporary folder (by default 10^6 items and
// 3x10^6 addresses, about 750 MB of tables), then, R times (default 1), copies
// it into a fresh folder, waits until the copy is on the disk, and runs the
// stages of the main procedure one by one there, on a screen that shows
// nothing, with the form's default values.
// Before each run it reads the four input files of the fresh folder twice,
// and times the second: a plain sequential read from the system's cache into
// memory, to set the run's time against. Prints the time of every stage, the
// total, the read and the ratio of the two, and the peak memory of the process.
// Errors that the run raises are counted and the first one printed (a sound run
// raises none). --threads sets how many threads the run may use (default: every
// core). --input takes the input set from a folder that a kept earlier run
// made (its "input" folder) instead of making one. --keep leaves the
// temporary folder behind.
#include <fcntl.h>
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
#include "platform/parallel.h"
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

// The four input files of a run.
constexpr const char* kInputFiles[] = {"core.dbf", "cs1.dbf", "geo.dbf",
                                       "inp_gps.txt"};

// Reads the input files of the current folder once, front to back, into a
// buffer of a few megabytes; returns the seconds it took, or -1 when a file
// cannot be read.
double read_input_once() {
  std::vector<char> buffer(4 << 20);
  const Clock::time_point start = Clock::now();
  for (const char* name : kInputFiles) {
    const int fd = ::open(name, O_RDONLY);
    if (fd < 0) return -1;
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    ::close(fd);
    if (n < 0) return -1;
  }
  return seconds_since(start);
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

// Runs every stage in the current folder; prints one line per stage, and the
// whole run against `read_seconds`, the time of one read of its input.
double run_once(double read_seconds) {
  platform::NullScreen screen;
  analysis::Run run(screen);
  ErrorCounter errors;
  const Clock::time_point start = Clock::now();
  Clock::time_point stage_start = start;
  if (!analysis::start_screens(run)) {
    std::printf("  the start screens ended the run\n");
    return seconds_since(start);
  }
  std::printf("  %-22s %8.3f s\n", "start_screens", seconds_since(stage_start));
  for (const analysis::Stage& stage : analysis::stages()) {
    stage_start = Clock::now();
    stage.run(run);
    std::printf("  %-22s %8.3f s\n", stage.name, seconds_since(stage_start));
  }
  const double total = seconds_since(start);
  std::printf("  %-22s %8.3f s\n", "whole run", total);
  std::printf("  %-22s %8.3f s\n", "one read of the input", read_seconds);
  if (read_seconds > 0)
    std::printf("  %-22s %8.1f\n", "run / read", total / read_seconds);
  if (errors.count > 0) {
    std::printf("  %d errors raised; the first: %d %s (%s, %s)\n", errors.count,
                errors.first.code, errors.first.description.c_str(),
                errors.first.procedure.c_str(), errors.first.place.c_str());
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
  unsigned threads = 0;
  std::string given_input;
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
    } else if (arg == "--threads" && has_value) {
      ok = parse_number(argv[++i], &threads) && threads >= 1;
    } else if (arg == "--input" && has_value) {
      given_input = argv[++i];
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(
          stderr,
          "usage: bench_run [--items N] [--cities C] [--years Y] [--seed S] "
          "[--repeat R] [--threads T] [--input DIR] [--keep]\n");
      return 1;
    }
  }

  std::string scratch =
      (fs::temp_directory_path() / "cartavel-bench.XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    std::perror("bench_run: mkdtemp");
    return 1;
  }
  const fs::path root = scratch;
  fs::path input = root / "input";
  if (given_input.empty()) {
    fs::create_directory(input);
    Clock::time_point start = Clock::now();
    tools::InputSetSummary summary;
    const std::string error = tools::write_input_set(input, options, &summary);
    if (!error.empty()) {
      std::fprintf(stderr, "bench_run: %s\n", error.c_str());
      return 1;
    }
    std::printf(
        "input: %lld items, %lld addresses, %d cities on %lld lines, %.0f MB, "
        "made in %.2f s\n",
        static_cast<long long>(summary.items),
        static_cast<long long>(summary.addresses), summary.mapped_cities,
        static_cast<long long>(summary.waypoint_lines),
        static_cast<double>(folder_bytes(input)) / 1e6, seconds_since(start));
    std::printf("peak memory after making the input: %.0f MB\n",
                peak_megabytes());
  } else {
    input = fs::absolute(given_input);
    std::printf("input: %s, %.0f MB\n", input.c_str(),
                static_cast<double>(folder_bytes(input)) / 1e6);
  }
  platform::set_thread_count(threads);
  std::printf("threads: %u\n", platform::thread_count());

  const fs::path home = fs::current_path();
  for (int k = 1; k <= repeat; ++k) {
    const fs::path folder = root / ("run" + std::to_string(k));
    fs::create_directory(folder);
    for (const auto& entry : fs::directory_iterator(input)) {
      fs::copy_file(entry.path(), folder / entry.path().filename());
      // The copy reaches the disk before the run starts, as a user's input
      // has long done: the run does not wait for the writing of the copy.
      const int fd =
          ::open((folder / entry.path().filename()).c_str(), O_RDONLY);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
      // Only the copy stays in the system's cache, as only the input of a
      // user's run would.
      const int source = ::open(entry.path().c_str(), O_RDONLY);
      if (source >= 0) {
        ::posix_fadvise(source, 0, 0, POSIX_FADV_DONTNEED);
        ::close(source);
      }
    }
    fs::current_path(folder);
    std::printf("run %d in %s\n", k, folder.c_str());
    // The first read brings the files into the system's cache, should it
    // have let them go; the second is the one the run is set against.
    read_input_once();
    run_once(read_input_once());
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
