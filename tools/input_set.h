// A realistic input set for the run, made up from a seed: the waypoint file
// "inp_gps.txt", the countries of its lines "geo.dbf", the cited items
// "core.dbf" and their addresses "cs1.dbf".
//
// The set hangs together the way a real download does: every item has one to
// five addresses, most of them in the cities of the waypoint file and some
// elsewhere; a city's count in the waypoint file is the number of distinct
// items with an address there, split over one to five lines of the file (the
// lines of all cities shuffled); citation counts are skewed and grow with the
// age of the item. The same options and seed give the same files, except for
// the date in the tables' headers.
//
// The places and the random source are those of places.h; the tables are
// written by the tools' own writer (table_writer.h).
//
// Used by the command-line tool `generate` and by the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/places.h"
#include "tools/table_writer.h"

namespace tools {

struct InputSetOptions {
  int64_t items = 400;
  int cities = 40;
  int years = 5;
  uint64_t seed = 1;
  bool geo = true;  // false: no "geo.dbf"
};

// What was written, for the caller's summary.
struct InputSetSummary {
  int64_t items = 0;
  int64_t addresses = 0;
  int64_t waypoint_lines = 0;
  int mapped_cities = 0;  // cities of the waypoint file with at least one item
};

namespace detail {

inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A coordinate as the waypoint exports write it: up to five decimals, no
// trailing zeros.
inline std::string coordinate(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", degrees);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The most items a city may hold: its merged count must fit the 5-digit
// field `desc`, with room for chance.
constexpr double kCityShareLimit = 60000.0;

// Weights of the mapped cities: a few large, many small (Zipf-like), none
// above the share that keeps a city under kCityShareLimit items.
inline bool city_weights(Random& random, int cities, double mapped_addresses,
                         std::vector<double>* cumulative) {
  std::vector<double> w(static_cast<size_t>(cities));
  for (int i = 0; i < cities; ++i) {
    w[static_cast<size_t>(i)] = (0.5 + random.unit()) / std::pow(i + 1.0, 0.9);
  }
  const double cap = kCityShareLimit / std::max(mapped_addresses, 1.0);
  if (cap * cities < 1.0) return false;
  for (int round = 0; round < 50; ++round) {
    double total = 0;
    for (double x : w) total += x;
    bool clamped = false;
    for (double& x : w) {
      x /= total;
      if (x > cap) {
        x = cap;
        clamped = true;
      }
    }
    if (!clamped) break;
  }
  cumulative->assign(w.size(), 0.0);
  double run = 0;
  for (size_t i = 0; i < w.size(); ++i) (*cumulative)[i] = run += w[i];
  return true;
}

}  // namespace detail

// Writes the four files (three without geo) into `folder`, which must exist.
// Returns an empty string, or what went wrong.
inline std::string write_input_set(const std::filesystem::path& folder,
                                   const InputSetOptions& options,
                                   InputSetSummary* summary) {
  using detail::Random;
  if (options.items < 0 || options.items > 99999999)
    return "--items must be 0 to 99999999";
  if (options.cities < 1) return "--cities must be at least 1";
  if (options.years < 1 || options.years > 100)
    return "--years must be 1 to 100";

  Random random(options.seed);
  const size_t elsewhere = static_cast<size_t>(std::max(3, options.cities / 8));
  const std::vector<detail::Place> places = detail::choose_places(
      random, static_cast<size_t>(options.cities) + elsewhere);
  const size_t mapped = static_cast<size_t>(options.cities);

  constexpr double kElsewhereShare = 0.08;
  std::vector<double> cumulative;
  if (!detail::city_weights(
          random, options.cities,
          3.0 * static_cast<double>(options.items) * (1 - kElsewhereShare),
          &cumulative)) {
    return "--cities is too small for that many items: a city holds at most "
           "99999";
  }
  auto draw_city = [&]() -> size_t {
    if (random.unit() < kElsewhereShare)
      return mapped + random.below(elsewhere);
    const double u = random.unit() * cumulative.back();
    const size_t i = static_cast<size_t>(
        std::upper_bound(cumulative.begin(), cumulative.end(), u) -
        cumulative.begin());
    return std::min(i, mapped - 1);
  };
  std::vector<std::string> city_keys;  // "CITY, COUNTRY" as cs1 holds it
  for (const detail::Place& p : places) {
    city_keys.push_back(detail::upper(p.name) + ", " +
                        detail::upper(p.country));
  }

  static const std::vector<std::string> surnames = {
      "WANG",      "LI",     "ZHANG", "SMITH", "MULLER",  "GARCIA", "KIM",
      "TANAKA",    "SATO",   "LEE",   "KUMAR", "SINGH",   "ROSSI",  "DUBOIS",
      "MURPHY",    "IVANOV", "NOVAK", "SILVA", "COHEN",   "AHMED",  "NGUYEN",
      "JOHANSSON", "HANSEN", "LOPEZ", "BROWN", "SCHMIDT", "YILMAZ", "RAHMAN"};
  static const std::vector<std::string> words = {
      "analysis",   "of",        "the",         "in",         "and",
      "model",      "data",      "effects",     "response",   "structure",
      "dynamics",   "protein",   "gene",        "expression", "climate",
      "soil",       "growth",    "thermal",     "optical",    "quantum",
      "synthesis",  "catalytic", "surface",     "stress",     "novel",
      "systematic", "review",    "measurement", "network",    "learning",
      "cells",      "patients",  "risk",        "treatment",  "using",
      "field",      "for",       "a",           "on",         "with"};
  static const std::vector<std::string> sources = {
      "NATURE",
      "SCIENCE",
      "CELL",
      "BLOOD",
      "LANCET",
      "PHYSICAL REVIEW LETTERS",
      "JOURNAL OF THE AMERICAN CHEMICAL SOCIETY",
      "ANGEWANDTE CHEMIE",
      "PLOS ONE",
      "SCIENTIFIC REPORTS",
      "NUCLEIC ACIDS RESEARCH",
      "JOURNAL OF CLINICAL ONCOLOGY",
      "WATER RESEARCH",
      "RESEARCH POLICY",
      "SCIENTOMETRICS",
      "ASTROPHYSICAL JOURNAL"};
  // Document types with their weights in a thousand items.
  static const std::vector<std::pair<std::string, int>> types = {
      {"Article", 740},         {"Proceedings Paper", 110},
      {"Meeting Abstract", 40}, {"Editorial Material", 35},
      {"Review", 40},           {"Letter", 25},
      {"Correction", 5},        {"Note", 5}};
  static const std::vector<std::string> institutions = {
      "UNIV", "HOSP",     "NATL LAB", "INST TECHNOL",
      "COLL", "POLYTECH", "RES CTR",  "MED CTR"};
  static const std::vector<std::string> departments = {
      "DEPT CHEM", "DEPT PHYS", "SCH MED",  "DIV CARDIOL",   "DEPT BIOL",
      "DEPT MATH", "DEPT ECON", "FAC ENGN", "DEPT COMP SCI", "INST ONCOL"};

  // Later years hold more items, as publication counts grow.
  const int last_year = 2023;
  const int first_year = last_year - options.years + 1;
  std::vector<double> year_cumulative;
  double year_run = 0;
  for (int k = 0; k < options.years; ++k)
    year_cumulative.push_back(year_run += std::pow(1.12, k));

  TableWriter core(folder / "core.dbf", {{"AU", 'C', 50},
                                         {"TI", 'C', 120},
                                         {"SO", 'C', 40},
                                         {"DT", 'C', 20},
                                         {"PY", 'C', 4},
                                         {"TC", 'N', 6},
                                         {"NR", 'N', 8}});
  TableWriter cs1(folder / "cs1.dbf",
                  {{"NR", 'N', 8}, {"ADDR", 'C', 100}, {"COUNTRY", 'C', 60}});

  std::vector<int64_t> city_items(mapped, 0);
  std::string text;
  int64_t addresses = 0;
  int pair_shift = 0;
  for (int64_t nr = 1; nr <= options.items; ++nr) {
    // Years.
    const double yu = random.unit() * year_cumulative.back();
    const int year_index = static_cast<int>(
        std::upper_bound(year_cumulative.begin(), year_cumulative.end(), yu) -
        year_cumulative.begin());
    const int year = first_year + std::min(year_index, options.years - 1);
    int type_draw = random.below(1000);
    size_t type = 0;
    while (type + 1 < types.size() && type_draw >= types[type].second) {
      type_draw -= types[type].second;
      ++type;
    }
    // Citations: skewed, more for older items and reviews.
    const double age = last_year - year;
    double mean =
        0.6 + 0.45 * age + (types[type].first == "Review" ? 1.0 : 0.0);
    if (types[type].first == "Meeting Abstract" ||
        types[type].first == "Correction")
      mean -= 1.5;
    const double cites =
        std::floor(std::exp(mean + 1.25 * random.normal())) - 1.0;
    const int64_t tc = static_cast<int64_t>(std::clamp(cites, 0.0, 999999.0));

    core.begin_record();
    text.clear();
    const int authors = 1 + random.below(6);
    for (int a = 0; a < authors; ++a) {
      std::string author = random.pick(surnames) + ", ";
      author += static_cast<char>('A' + random.below(26));
      if (random.below(2) == 0)
        author += static_cast<char>('A' + random.below(26));
      if (a > 0 && text.size() + 2 + author.size() > 50)
        break;  // whole names only
      if (a > 0) text += "; ";
      text += author;
    }
    core.text(0, text);
    text.clear();
    const int title_words = 5 + random.below(10);
    for (int w = 0; w < title_words; ++w) {
      if (w > 0) text += ' ';
      text += random.pick(words);
    }
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    core.text(1, text);
    core.text(2, random.pick(sources));
    core.text(3, types[type].first);
    core.text(4, std::to_string(year));
    core.number(5, tc);
    core.number(6, nr);

    // Addresses: 1 to 5, 3 on average over every two items; co-authors
    // often share a city.
    int count = 3;
    if (nr % 2 == 1) {
      pair_shift = nr < options.items ? random.below(5) - 2 : 0;
      count += pair_shift;
    } else {
      count -= pair_shift;
    }
    size_t item_cities[5];
    int distinct = 0;
    size_t city = draw_city();
    for (int a = 0; a < count; ++a) {
      if (a > 0 && random.unit() >= 0.45) city = draw_city();
      const detail::Place& place = places[city];
      cs1.begin_record();
      cs1.number(0, nr);
      text = random.pick(institutions) + " " + detail::upper(place.name) +
             ", " + random.pick(departments) + ", " + city_keys[city];
      cs1.text(1, text);
      cs1.text(2, city_keys[city]);
      ++addresses;
      bool seen = false;
      for (int k = 0; k < distinct; ++k) seen = seen || item_cities[k] == city;
      if (!seen) item_cities[distinct++] = city;
    }
    for (int k = 0; k < distinct; ++k) {
      if (item_cities[k] < mapped) ++city_items[item_cities[k]];
    }
  }
  if (!core.finish()) return "cannot write core.dbf";
  if (!cs1.finish()) return "cannot write cs1.dbf";

  // The waypoint file: every city with items on one to five lines whose
  // counts add up to its items, the lines of all cities shuffled.
  struct Line {
    size_t city;
    int64_t count;
  };
  std::vector<Line> lines;
  int mapped_cities = 0;
  for (size_t c = 0; c < mapped; ++c) {
    const int64_t items = city_items[c];
    if (items == 0) continue;
    ++mapped_cities;
    const int parts = 1 + static_cast<int>(random.below(static_cast<uint64_t>(
                              std::min<int64_t>(5, items))));
    std::vector<int64_t> cuts = {0, items};
    while (static_cast<int>(cuts.size()) < parts + 1) {
      const int64_t cut =
          1 +
          static_cast<int64_t>(random.below(static_cast<uint64_t>(items - 1)));
      if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end())
        cuts.push_back(cut);
    }
    std::sort(cuts.begin(), cuts.end());
    for (size_t k = 1; k < cuts.size(); ++k)
      lines.push_back({c, cuts[k] - cuts[k - 1]});
  }
  for (size_t i = lines.size(); i > 1; --i)
    std::swap(lines[i - 1], lines[random.below(i)]);

  std::FILE* gps = std::fopen((folder / "inp_gps.txt").c_str(), "wb");
  if (gps == nullptr) return "cannot write inp_gps.txt";
  std::string out = "type,latitude,longitude,name,desc,color,width\n";
  for (const Line& line : lines) {
    const detail::Place& p = places[line.city];
    out += "W," + detail::coordinate(p.lat) + "," + detail::coordinate(p.lon) +
           "," + p.name + ",number = " + std::to_string(line.count) + ",,,\n";
  }
  const bool gps_ok = std::fwrite(out.data(), 1, out.size(), gps) == out.size();
  if (std::fclose(gps) != 0 || !gps_ok) return "cannot write inp_gps.txt";

  std::error_code ignored;
  std::filesystem::remove(folder / "geo.dbf", ignored);
  if (options.geo) {
    TableWriter geo(folder / "geo.dbf", {{"COUNTRY", 'C', 50}});
    for (const Line& line : lines) {
      geo.begin_record();
      geo.text(0, places[line.city].country);
    }
    if (!geo.finish()) return "cannot write geo.dbf";
  }

  if (summary != nullptr) {
    summary->items = options.items;
    summary->addresses = addresses;
    summary->waypoint_lines = static_cast<int64_t>(lines.size());
    summary->mapped_cities = mapped_cities;
  }
  return {};
}

}  // namespace tools
