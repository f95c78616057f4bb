// The seeded random source of the made-up input set and the places it puts
// items in: real cities, roughly where they lie, and made-up towns near them.
//
// A Random gives the same numbers for the same seed on every machine; each
// caller owns its own, and every draw moves it on. `choose_places` returns
// the first places of the real list shuffled and, when more are asked for,
// adds towns with made-up names near a real city and in its country, no two
// of one name in one country. Lists are returned by value: the caller owns
// them.
//
// Used by the making of the input set (input_set.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tools::detail {

// xoshiro256** seeded through splitmix64: fast, and the same on every machine.
class Random {
 public:
  // Fills the four state words one after another: each step adds the same fixed increment to the
  // running seed and mixes it, so two seeds differing by one still give unrelated states, and a
  // seed of 0 gives usable words.
  explicit Random(uint64_t seed) {
    for (uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  // Returns a value made from the second state word alone, and only then moves all four words on.
  // So the order of the xors and the shift below must stay as it is, or the stream of every seed
  // changes.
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
  // Every call that passes a positive n uses exactly one draw. n of 0 returns 0 without drawing,
  // so the stream does not move on.
  int below(int n) { return static_cast<int>(below(static_cast<uint64_t>(n))); }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // A standard normal value in the Box–Muller form. It always uses two draws per call and keeps no
  // second value for later.
  double normal() {
    const double u1 = 1.0 - unit();  // (0, 1]
    const double u2 = unit();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  // Uses one draw to choose an index that is uniform over the whole vector, and returns a
  // reference into the caller's vector, not a copy.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  // Called here only with 7 and 45, so both shifts stay within 1 to 63 bits.
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  // The whole generator state. The constructor sets it, and next() is the only method that changes
  // it, so the sequence of calls decides every value.
  uint64_t state_[4];
};

// A place an item's address can point to. Real ones come from real_places(), and made-up ones come
// from choose_places().
struct Place {
  std::string name;     // as in the waypoint file
  std::string country;  // as in "geo.dbf"
  // Degrees of latitude and longitude. Made-up towns are kept within ±89 latitude and ±179.9
  // longitude.
  double lat;
  double lon;
};

// Real cities, roughly where they lie. A few names stand in two countries,
// as they do in real downloads.
inline std::vector<Place> real_places() {
  // Builds a new list on each call. choose_places shuffles it with the seeded source, so adding,
  // removing or reordering entries changes every set made from a given seed. Names such as Moscow,
  // Cambridge, London and Valencia each appear twice, with different countries; they stay distinct
  // because places are told apart by name and country together.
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
  // The 24 heads, 13 middles (one of them empty) and 20 tails give at most 6240 names before the
  // optional "New " prefix, and at most 12480 with it.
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
  // Each name costs three draws here and a fourth on the next line, so a different list length
  // changes the town names and every later draw too.
  std::string name =
      random.pick(heads) + random.pick(middles) + random.pick(tails);
  // One name in eight on average gets the prefix.
  if (random.below(8) == 0) name = "New " + name;
  return name;
}

// `count` places: the real list shuffled, then made-up towns.
inline std::vector<Place> choose_places(Random& random, size_t count) {
  // Fisher–Yates from the end: position i-1 swaps with a uniform index below i. This uses one draw
  // per position and places the real cities in a seed-dependent order.
  std::vector<Place> places = real_places();
  for (size_t i = places.size(); i > 1; --i)
    std::swap(places[i - 1], places[random.below(i)]);
  // Keyed on name and country together. Two real places with the same name in different countries
  // can therefore coexist, and a made-up town can reuse a real name from another country, but
  // never one in the same country.
  std::set<std::pair<std::string, std::string>> taken;
  for (const Place& p : places) taken.insert({p.name, p.country});
  // A snapshot taken before any towns are added, so every town is placed near a real city and
  // never near another made-up town.
  const std::vector<Place> bases = places;
  // A draw that produces a name already taken in that country is dropped and the loop tries again.
  // Each try still moves the random source on, so the number of tries shapes everything drawn
  // after it.
  while (places.size() < count) {
    const Place& base = random.pick(bases);
    // Each coordinate moves by less than 2 degrees either way from the base, because unit() - 0.5
    // lies in [-0.5, 0.5) and that is multiplied by 4. For example, a base latitude of 51.5 gives
    // a town between 49.5 and 53.5.
    Place town{town_name(random), base.country,
               base.lat + (random.unit() - 0.5) * 4.0,
               base.lon + (random.unit() - 0.5) * 4.0};
    town.lat = std::clamp(town.lat, -89.0, 89.0);
    town.lon = std::clamp(town.lon, -179.9, 179.9);
    if (taken.insert({town.name, town.country}).second)
      places.push_back(std::move(town));
  }
  // A count below the real list's length cuts the shuffled list down to that many. Otherwise the
  // loop has already reached exactly count and this call changes nothing.
  places.resize(count);
  return places;
}

}  // namespace tools::detail
