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
// The tables are written by a small writer of our own (TableWriter) rather
// than through the table layer: it fills records in a large buffer and writes
// them in blocks, which makes millions of records in a few seconds. It uses
// the layout of platform/dbf_format.h and ends each file with the end-of-file
// byte, as the programs that export such tables do.
//
// Used by the command-line tool `generate` and by the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbf_format.h"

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

// xoshiro256** seeded through splitmix64: fast, and the same on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) {
    for (uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  uint64_t next() {
    const uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }
  // Uniform in [0, n).
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
  int below(int n) { return static_cast<int>(below(static_cast<uint64_t>(n))); }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double normal() {
    const double u1 = 1.0 - unit();  // (0, 1]
    const double u2 = unit();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t state_[4];
};

struct Place {
  std::string name;     // as in the waypoint file
  std::string country;  // as in "geo.dbf"
  double lat;
  double lon;
};

// Real cities, roughly where they lie. A few names stand in two countries,
// as they do in real downloads.
inline std::vector<Place> real_places() {
  return {
      {"Moscow", "Russia", 55.75222, 37.61556},
      {"Beijing", "China", 39.9075, 116.39723},
      {"Shanghai", "China", 31.22222, 121.45806},
      {"Shenzhen", "China", 22.54554, 114.0683},
      {"Wuhan", "China", 30.58333, 114.26667},
      {"Tokyo", "Japan", 35.6895, 139.69171},
      {"Osaka", "Japan", 34.69374, 135.50218},
      {"Seoul", "South Korea", 37.566, 126.9784},
      {"Daejeon", "South Korea", 36.34913, 127.38493},
      {"Taipei", "Taiwan", 25.04776, 121.53185},
      {"Singapore", "Singapore", 1.28967, 103.85007},
      {"Bangkok", "Thailand", 13.75398, 100.50144},
      {"Kuala Lumpur", "Malaysia", 3.1412, 101.68653},
      {"Jakarta", "Indonesia", -6.21462, 106.84513},
      {"Manila", "Philippines", 14.6042, 120.9822},
      {"Cebu City", "Philippines", 10.31672, 123.89071},
      {"New Delhi", "India", 28.63576, 77.22445},
      {"Mumbai", "India", 19.07283, 72.88261},
      {"Bangalore", "India", 12.97194, 77.59369},
      {"Amritsar", "India", 31.62234, 74.87534},
      {"Karachi", "Pakistan", 24.8608, 67.0104},
      {"Lahore", "Pakistan", 31.558, 74.35071},
      {"Dhaka", "Bangladesh", 23.7104, 90.40744},
      {"Tehran", "Iran", 35.69439, 51.42151},
      {"Karaj", "Iran", 35.83266, 50.99155},
      {"Isfahan", "Iran", 32.65246, 51.67462},
      {"Al Mawsil al Jadidah", "Iraq", 36.33271, 43.10555},
      {"Riyadh", "Saudi Arabia", 24.68773, 46.72185},
      {"Sharjah", "United Arab Emirates", 25.33737, 55.41206},
      {"Istanbul", "Turkiye", 41.01384, 28.94966},
      {"Ankara", "Turkiye", 39.91987, 32.85427},
      {"Umraniye", "Turkiye", 41.01643, 29.12476},
      {"Cairo", "Egypt", 30.06263, 31.24967},
      {"Tel Aviv", "Israel", 32.08088, 34.78057},
      {"Nairobi", "Kenya", -1.28333, 36.81667},
      {"Lagos", "Nigeria", 6.45407, 3.39467},
      {"Cape Town", "South Africa", -33.92584, 18.42322},
      {"Johannesburg", "South Africa", -26.20227, 28.04363},
      {"Libreville", "Gabon", 0.39241, 9.45356},
      {"Brazzaville", "Congo", -4.26613, 15.28318},
      {"Accra", "Ghana", 5.55602, -0.1969},
      {"London", "United Kingdom", 51.50853, -0.12574},
      {"Cambridge", "United Kingdom", 52.2, 0.11667},
      {"Oxford", "United Kingdom", 51.75222, -1.25596},
      {"Bristol", "United Kingdom", 51.45523, -2.59665},
      {"Manchester", "United Kingdom", 53.48095, -2.23743},
      {"Edinburgh", "United Kingdom", 55.95206, -3.19648},
      {"Dublin", "Ireland", 53.33306, -6.24889},
      {"Paris", "France", 48.85341, 2.3488},
      {"Lyon", "France", 45.74846, 4.84671},
      {"Toulouse", "France", 43.60426, 1.44367},
      {"Berlin", "Germany", 52.52437, 13.41053},
      {"Munich", "Germany", 48.13743, 11.57549},
      {"Heidelberg", "Germany", 49.40768, 8.69079},
      {"Hamburg", "Germany", 53.55073, 9.99302},
      {"Amsterdam", "Netherlands", 52.37403, 4.88969},
      {"Leiden", "Netherlands", 52.15833, 4.49306},
      {"Utrecht", "Netherlands", 52.09083, 5.12222},
      {"Brussels", "Belgium", 50.85045, 4.34878},
      {"Leuven", "Belgium", 50.87959, 4.70093},
      {"Zurich", "Switzerland", 47.36667, 8.55},
      {"Geneva", "Switzerland", 46.20222, 6.14569},
      {"Vienna", "Austria", 48.20849, 16.37208},
      {"Copenhagen", "Denmark", 55.67594, 12.56553},
      {"Stockholm", "Sweden", 59.32938, 18.06871},
      {"Uppsala", "Sweden", 59.85882, 17.63889},
      {"Oslo", "Norway", 59.91273, 10.74609},
      {"Helsinki", "Finland", 60.16952, 24.93545},
      {"Madrid", "Spain", 40.4165, -3.70256},
      {"Barcelona", "Spain", 41.38879, 2.15899},
      {"Valencia", "Spain", 39.46975, -0.37739},
      {"Lisbon", "Portugal", 38.71667, -9.13333},
      {"Porto", "Portugal", 41.14961, -8.61099},
      {"Rome", "Italy", 41.89193, 12.51133},
      {"Milan", "Italy", 45.46427, 9.18951},
      {"Bologna", "Italy", 44.49381, 11.33875},
      {"Athens", "Greece", 37.98376, 23.72784},
      {"Warsaw", "Poland", 52.22977, 21.01178},
      {"Krakow", "Poland", 50.06143, 19.93658},
      {"Prague", "Czech Republic", 50.08804, 14.42076},
      {"Budapest", "Hungary", 47.49801, 19.03991},
      {"Bucharest", "Romania", 44.43225, 26.10626},
      {"Kyiv", "Ukraine", 50.45466, 30.5238},
      {"Novosibirsk", "Russia", 55.0415, 82.9346},
      {"New York", "USA", 40.71427, -74.00597},
      {"Boston", "USA", 42.35843, -71.05977},
      {"Cambridge", "USA", 42.3751, -71.10561},
      {"Moscow", "USA", 46.73239, -117.00017},
      {"Chicago", "USA", 41.85003, -87.65005},
      {"Houston", "USA", 29.76328, -95.36327},
      {"Los Angeles", "USA", 34.05223, -118.24368},
      {"San Francisco", "USA", 37.77493, -122.41942},
      {"Seattle", "USA", 47.60621, -122.33207},
      {"Baltimore", "USA", 39.29038, -76.61219},
      {"Ann Arbor", "USA", 42.27756, -83.74088},
      {"Atlanta", "USA", 33.749, -84.38798},
      {"Toronto", "Canada", 43.70011, -79.4163},
      {"Montreal", "Canada", 45.50884, -73.58781},
      {"Vancouver", "Canada", 49.24966, -123.11934},
      {"London", "Canada", 42.98339, -81.23304},
      {"Mexico City", "Mexico", 19.42847, -99.12766},
      {"Havana", "Cuba", 23.13302, -82.38304},
      {"Bogota", "Colombia", 4.60971, -74.08175},
      {"Caracas", "Venezuela", 10.48801, -66.87919},
      {"Maracay", "Venezuela", 10.23535, -67.59113},
      {"Valencia", "Venezuela", 10.16202, -68.00765},
      {"Lima", "Peru", -12.04318, -77.02824},
      {"Santiago", "Chile", -33.45694, -70.64827},
      {"Buenos Aires", "Argentina", -34.61315, -58.37723},
      {"Asuncion", "Paraguay", -25.28646, -57.647},
      {"Montevideo", "Uruguay", -34.90328, -56.18816},
      {"Sao Paulo", "Brazil", -23.5475, -46.63611},
      {"Rio de Janeiro", "Brazil", -22.90642, -43.18223},
      {"Campinas", "Brazil", -22.90556, -47.06083},
      {"Sydney", "Australia", -33.86785, 151.20732},
      {"Melbourne", "Australia", -37.814, 144.96332},
      {"Brisbane", "Australia", -27.46794, 153.02809},
      {"Auckland", "New Zealand", -36.84853, 174.76349},
  };
}

// More towns than the real list holds: made-up names near a real city, in
// its country.
inline std::string town_name(Random& random) {
  static const std::vector<std::string> heads = {
      "Al",  "Bel", "Car", "Dor", "El",   "Fal", "Gar", "Hal",
      "Kar", "Lin", "Mar", "Nor", "Or",   "Pal", "Ros", "San",
      "Tor", "Val", "Wes", "Zel", "Bran", "Cor", "Dun", "Fen"};
  static const std::vector<std::string> middles = {
      "a", "e", "i", "o", "u", "an", "en", "in", "or", "ar", "el", "is", ""};
  static const std::vector<std::string> tails = {
      "burg", "ford", "ton",   "ville", "dale",  "stad",  "grad",
      "pur",  "abad", "polis", "mouth", "field", "haven", "port",
      "sk",   "ia",   "wick",  "mont",  "heim",  "lund"};
  std::string name =
      random.pick(heads) + random.pick(middles) + random.pick(tails);
  if (random.below(8) == 0) name = "New " + name;
  return name;
}

// `count` places: the real list shuffled, then made-up towns.
inline std::vector<Place> choose_places(Random& random, size_t count) {
  std::vector<Place> places = real_places();
  for (size_t i = places.size(); i > 1; --i)
    std::swap(places[i - 1], places[random.below(i)]);
  std::set<std::pair<std::string, std::string>> taken;
  for (const Place& p : places) taken.insert({p.name, p.country});
  const std::vector<Place> bases = places;
  while (places.size() < count) {
    const Place& base = random.pick(bases);
    Place town{town_name(random), base.country,
               base.lat + (random.unit() - 0.5) * 4.0,
               base.lon + (random.unit() - 0.5) * 4.0};
    town.lat = std::clamp(town.lat, -89.0, 89.0);
    town.lon = std::clamp(town.lon, -179.9, 179.9);
    if (taken.insert({town.name, town.country}).second)
      places.push_back(std::move(town));
  }
  places.resize(count);
  return places;
}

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

}  // namespace detail

// Writes a table record by record into a large buffer, in blocks; the record
// count goes into the header when the table is finished. Field names are
// written as given. The header carries `date` when given, else today's date.
// Also used by the benchmarks that need tables of their own.
class TableWriter {
 public:
  struct Field {
    const char* name;
    char type;  // 'C' or 'N'
    int width;
    int decimals = 0;  // 'N' only
  };

  TableWriter(const std::filesystem::path& path, std::vector<Field> fields,
              const std::tm* date = nullptr)
      : fields_(std::move(fields)) {
    record_length_ = 1;
    for (const Field& f : fields_) {
      offsets_.push_back(record_length_);
      record_length_ += f.width;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return;
    const int header_length =
        platform::dbf::header_length_for(static_cast<int>(fields_.size()));
    std::vector<unsigned char> header(static_cast<size_t>(header_length), 0);
    header[platform::dbf::kVersionOffset] = platform::dbf::kVersion;
    if (date == nullptr) {
      const std::time_t now = std::time(nullptr);
      date = std::localtime(&now);
    }
    header[platform::dbf::kDateOffset] =
        static_cast<unsigned char>(date->tm_year);
    header[platform::dbf::kDateOffset + 1] =
        static_cast<unsigned char>(date->tm_mon + 1);
    header[platform::dbf::kDateOffset + 2] =
        static_cast<unsigned char>(date->tm_mday);
    put16(&header[platform::dbf::kHeaderLengthOffset], header_length);
    put16(&header[platform::dbf::kRecordLengthOffset], record_length_);
    for (size_t i = 0; i < fields_.size(); ++i) {
      unsigned char* d = &header[platform::dbf::kHeaderSize +
                                 platform::dbf::kDescriptorSize * i];
      std::memcpy(d + platform::dbf::kNameOffset, fields_[i].name,
                  std::min<size_t>(std::strlen(fields_[i].name),
                                   platform::dbf::kMaxNameLength));
      d[platform::dbf::kTypeOffset] =
          static_cast<unsigned char>(fields_[i].type);
      d[platform::dbf::kWidthOffset] =
          static_cast<unsigned char>(fields_[i].width % 256);
      d[platform::dbf::kDecimalsOffset] = static_cast<unsigned char>(
          fields_[i].type == 'C' ? fields_[i].width / 256
                                 : fields_[i].decimals);
    }
    header.back() = platform::dbf::kHeaderTerminator;
    ok_ = std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    buffer_.reserve(kBlock + static_cast<size_t>(record_length_));
  }
  ~TableWriter() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Starts a blank record, not marked for deletion.
  void begin_record() {
    if (buffer_.size() >= kBlock) flush();
    record_ = buffer_.size();
    buffer_.resize(record_ + static_cast<size_t>(record_length_), ' ');
    buffer_[record_] = platform::dbf::kNotDeleted;
    ++records_;
  }
  // Text left-aligned, cut to the field's width.
  void text(int field, std::string_view value) {
    const size_t n =
        std::min(value.size(), static_cast<size_t>(fields_[field].width));
    std::memcpy(&buffer_[record_ + static_cast<size_t>(offsets_[field])],
                value.data(), n);
  }
  // A whole number right-aligned; it must fit the field.
  void number(int field, int64_t value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value)
                                  : static_cast<uint64_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[n++] = '-';
    const int width = fields_[field].width;
    char* end =
        &buffer_[record_ + static_cast<size_t>(offsets_[field] + width)];
    for (int i = 0; i < n && i < width; ++i) *(end - 1 - i) = digits[i];
  }

  // Writes what is left, the end-of-file byte and the record count. False
  // when any write failed.
  bool finish() {
    if (file_ == nullptr) return false;
    flush();
    const unsigned char eof = platform::dbf::kEndOfFile;
    ok_ = ok_ && std::fwrite(&eof, 1, 1, file_) == 1;
    unsigned char count[4];
    for (int i = 0; i < 4; ++i)
      count[i] = static_cast<unsigned char>(records_ >> (8 * i));
    ok_ = ok_ &&
          std::fseek(file_, platform::dbf::kRecordCountOffset, SEEK_SET) == 0 &&
          std::fwrite(count, 1, 4, file_) == 4;
    ok_ = std::fclose(file_) == 0 && ok_;
    file_ = nullptr;
    return ok_;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 22;

  static void put16(unsigned char* at, int value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
  }
  void flush() {
    if (file_ != nullptr && !buffer_.empty()) {
      ok_ = ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) ==
                       buffer_.size();
    }
    buffer_.clear();
  }

  std::vector<Field> fields_;
  std::vector<int> offsets_;
  int record_length_ = 0;
  std::FILE* file_ = nullptr;
  bool ok_ = false;
  std::string buffer_;
  size_t record_ = 0;
  uint32_t records_ = 0;
};

namespace detail {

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
