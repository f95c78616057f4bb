#include "support/cities_scratch.h"

#include "support/scratch_dir.h"

namespace cities_test {

namespace {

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

std::string DbfFile::record(uint32_t k) const {
  const size_t at = header_length + static_cast<size_t>(k) * record_length;
  if (at + record_length > bytes.size()) return {};
  return bytes.substr(at, record_length);
}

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
  std::string b(32, '\0');
  b[0] = 0x03;
  b[1] = 124;
  b[2] = 1;
  b[3] = 1;
  const auto n = static_cast<uint32_t>(countries.size());
  for (int i = 0; i < 4; ++i)
    b[4 + i] = static_cast<char>((n >> (8 * i)) & 0xff);
  const int header = 32 + 32 + 1;
  const int record = 1 + width;
  b[8] = static_cast<char>(header & 0xff);
  b[9] = static_cast<char>(header >> 8);
  b[10] = static_cast<char>(record & 0xff);
  b[11] = static_cast<char>(record >> 8);
  std::string descriptor(32, '\0');
  descriptor.replace(0, 7, "COUNTRY");
  descriptor[11] = 'C';
  descriptor[16] = static_cast<char>(width);
  b += descriptor;
  b += '\r';
  for (const std::string& c : countries) {
    std::string text = c.substr(0, static_cast<size_t>(width));
    text.resize(static_cast<size_t>(width), ' ');
    b += ' ' + text;
  }
  b += '\x1a';
  testing_support::write_file("geo.dbf", b);
}

std::string rtrim(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string()
                                       : std::string(text.substr(0, end + 1));
}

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
    c.desc = f.field(k, 101, 5);
    c.width = f.field(k, 106, 5);
    c.percrank = f.field(k, 111, 6);
    cities.push_back(c);
  }
  return cities;
}

}  // namespace cities_test
