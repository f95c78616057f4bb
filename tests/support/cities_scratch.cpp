/*
 * Reads DBF files straight from their bytes, bypassing the table layer, and supplies helpers for
 * the city stage tests. The header's record count and the header and record lengths are decoded
 * little-endian, then records and fields are cut out by offset. There are also a writer for
 * geo.dbf, trailing-blank trimming, the overflow error to expect, and a reader of ucities.dbf.
 */
#include "support/cities_scratch.h"

#include <utility>

#include "support/dbf_bytes.h"
#include "support/scratch_dir.h"

namespace cities_test {

namespace {

// Fewer than 4 bytes at `at` read as 0, so a short file gives zero records. Each byte is made
// unsigned first so that values of 0x80 and up do not sign-extend.
uint32_t le32(const std::string& b, size_t at) {
  if (b.size() < at + 4) return 0;
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t le16(const std::string& b, size_t at) {
  if (b.size() < at + 2) return 0;
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

// k is 0-based: with a header of 97 and records of 14, record 2 starts at 97 + 28 = 125. A record
// past the end of the bytes reads as empty.
std::string DbfFile::record(uint32_t k) const {
  const size_t at = header_length + static_cast<size_t>(k) * record_length;
  if (at + record_length > bytes.size()) return {};
  return bytes.substr(at, record_length);
}

// Offset 0 is the deletion byte, so the first field starts at 1.
std::string DbfFile::field(uint32_t k, int offset, int width) const {
  const std::string r = record(k);
  if (r.size() < static_cast<size_t>(offset + width)) return {};
  return r.substr(static_cast<size_t>(offset), static_cast<size_t>(width));
}

DbfFile read_dbf(const std::string& name) {
  DbfFile f;
  f.bytes = testing_support::read_file(name);
  f.count = le32(f.bytes, 4);
  f.header_length = le16(f.bytes, 8);
  f.record_length = le16(f.bytes, 10);
  return f;
}

void write_geo(const std::vector<std::string>& countries, int width) {
  testing_support::DbfTable geo{.fields = {{"country", 'C', width}},
                                .date = {124, 1, 1}};
  for (const std::string& c : countries) geo.records.push_back({c});
  testing_support::write_file("geo.dbf", testing_support::dbf_bytes(geo));
}

// An all-blank or empty text gives the empty string.
std::string rtrim(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string()
                                       : std::string(text.substr(0, end + 1));
}

testing_support::ExpectedError overflow(std::string value_and_field) {
  return {platform::ErrorKind::kRuntime, 205, std::move(value_and_field),
          testing_support::Match::kPart};
}

// Fixed offsets: latitude 1–10, longitude 11–20, city 21–60, country 61–100, desc 101–105, width
// 106–110, percrank 111–116.
std::vector<City> read_cities(analysis::Run& run) {
  run.db.close_all();
  const DbfFile f = read_dbf("ucities.dbf");
  std::vector<City> cities;
  for (uint32_t k = 0; k < f.count; ++k) {
    City c;
    c.latit = rtrim(f.field(k, 1, 10));
    c.longit = rtrim(f.field(k, 11, 10));
    c.city = rtrim(f.field(k, 21, 40));
    c.country = rtrim(f.field(k, 61, 40));
    // These three are kept as stored, padding included.
    c.desc = f.field(k, 101, 5);
    c.width = f.field(k, 106, 5);
    c.percrank = f.field(k, 111, 6);
    cities.push_back(c);
  }
  return cities;
}

}  // namespace cities_test
