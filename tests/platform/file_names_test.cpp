#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string_view>

namespace platform {
namespace {

struct NameCase {
  std::string_view name;
  std::string_view with_dbf;
  std::string_view base;
};

// A bare last component gets the extension; a dot anywhere in it counts as
// one, and a dot in a folder name does not.
constexpr NameCase kCases[] = {
    {"cities", "cities.dbf", "cities"},
    {"cities.dbf", "cities.dbf", "cities"},
    {"cities.txt", "cities.txt", "cities"},
    {"data/ucities", "data/ucities.dbf", "ucities"},
    {"data.v2/ucities", "data.v2/ucities.dbf", "ucities"},
    {"dir/.hidden", "dir/.hidden", ""},
    {"x.", "x.", "x"},
    {"../core", "../core.dbf", "core"},
    {"", ".dbf", ""},
};

TEST(FileNamesTest, BareNamesGetTheExtensionOthersStand) {
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_extension(c.name, kTableExtension), c.with_dbf);
    EXPECT_EQ(has_extension(c.name), c.with_dbf == c.name);
    EXPECT_EQ(base_name(c.name), c.base);
  }
}

TEST(FileNamesTest, EachKindHasItsExtension) {
  EXPECT_EQ(with_extension("keys", kIndexExtension), "keys.idx");
  EXPECT_EQ(with_extension("out", kTextExtension), "out.txt");
  EXPECT_EQ(with_extension("out.lst", kTextExtension), "out.lst");
}

}  // namespace
}  // namespace platform
