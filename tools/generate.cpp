// generate: writes a realistic input set for the program into a folder.
//
//   generate <folder> --items N --cities C --years Y [--seed S] [--no-geo]
//
// The folder gets "inp_gps.txt", "geo.dbf" (not with --no-geo), "core.dbf"
// and "cs1.dbf" (tools/input_set.h says how they hang together). About three
// addresses are made per item. The folder is created when missing; files of
// these names in it are replaced.
//
// The example set in examples/ was made with
//
//   generate examples --items 500 --cities 36 --years 4 --seed 11
//
// and the whole-run benchmark makes 10^6 items and 3x10^6 addresses the same
// way (bench_run.cpp).
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/input_set.h"

namespace {

constexpr const char* kUsage =
    "usage: generate <folder> --items N --cities C --years Y [--seed S] "
    "[--no-geo]\n";

template <class T>
bool parse_number(std::string_view text, T* out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

int main(int argc, char** argv) {
  tools::InputSetOptions options;
  std::string folder;
  bool have_items = false, have_cities = false, have_years = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    bool ok = true;
    if (arg == "--no-geo") {
      options.geo = false;
    } else if (arg == "--items" && has_value) {
      ok = parse_number(argv[++i], &options.items);
      have_items = true;
    } else if (arg == "--cities" && has_value) {
      ok = parse_number(argv[++i], &options.cities);
      have_cities = true;
    } else if (arg == "--years" && has_value) {
      ok = parse_number(argv[++i], &options.years);
      have_years = true;
    } else if (arg == "--seed" && has_value) {
      ok = parse_number(argv[++i], &options.seed);
    } else if (!arg.starts_with("--") && folder.empty()) {
      folder = arg;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "generate: bad argument '%s'\n%s", argv[i], kUsage);
      return 1;
    }
  }
  if (folder.empty() || !have_items || !have_cities || !have_years) {
    std::fputs(kUsage, stderr);
    return 1;
  }

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "generate: cannot create %s: %s\n", folder.c_str(),
                 ec.message().c_str());
    return 1;
  }
  tools::InputSetSummary summary;
  const std::string error = tools::write_input_set(folder, options, &summary);
  if (!error.empty()) {
    std::fprintf(stderr, "generate: %s\n", error.c_str());
    return 1;
  }
  std::printf(
      "%s: %lld items, %lld addresses, %d cities on %lld waypoint lines%s\n",
      folder.c_str(), static_cast<long long>(summary.items),
      static_cast<long long>(summary.addresses), summary.mapped_cities,
      static_cast<long long>(summary.waypoint_lines),
      options.geo ? ", with geo.dbf" : ", without geo.dbf");
  return 0;
}
