#include "platform/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int kNone = -999;  // no count argument

TEST(StringTest, TrimsBlanksOnly) {
  struct Case {
    const char* s;
    const char* trimmed;
    const char* left_trimmed;
    const char* all_trimmed;
  };
  const Case cases[] = {
      {"   ", "", "", ""},
      {"", "", "", ""},
      {" a b ", " a b", "a b ", "a b"},
      {"x\t  ", "x\t", "x\t  ", "x\t"},
      {"\t y", "\t y", "\t y", "\t y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(trim(c.s), c.trimmed);
    EXPECT_EQ(ltrim(c.s), c.left_trimmed);
    EXPECT_EQ(alltrim(c.s), c.all_trimmed);
  }
}

// upper() works on the bytes of the console's code page (437) and of
// Latin-1 alike: the ASCII letters, the small letters of code page 437 that
// have a capital there, and most Latin-1 small letters, each to its capital.
// Every other byte, capitals included, stays as it is.
TEST(StringTest, UpperMapsTheSmallLettersOfBothCodePages) {
  EXPECT_EQ(upper("Paris, fr"), "PARIS, FR");
  // k, o diaeresis, l, n in code page 437.
  EXPECT_EQ(upper("\x6B\x94\x6C\x6E"), "\x4B\x99\x4C\x4E");
  // Each byte of `small` goes to the byte at the same place in `capital`.
  struct Letters {
    const char* name;
    std::string small;
    std::string capital;
  };
  const Letters letters[] = {
      {"ASCII", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      // u diaeresis, e acute, a diaeresis, a ring, c cedilla, ae, o diaeresis;
      // and the one pair the other way round: capital N tilde to small.
      {"code page 437", "\x81\x82\x84\x86\x87\x91\x94\xA5",
       "\x9A\x90\x8E\x8F\x80\x92\x99\xA4"},
      // From a grave (0xE0) to thorn (0xFE), each 0x20 above its capital, but
      // for a acute (0xE1), eth (0xF0), the division sign (0xF7), u grave
      // (0xF9) and y diaeresis (0xFF), which stay.
      {"Latin-1",
       "\xE0\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
       "\xF1\xF2\xF3\xF4\xF5\xF6\xF8\xFA\xFB\xFC\xFD\xFE",
       "\xC0\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
       "\xD1\xD2\xD3\xD4\xD5\xD6\xD8\xDA\xDB\xDC\xDD\xDE"},
  };

  unsigned char expected[256];
  for (int c = 0; c < 256; ++c) expected[c] = static_cast<unsigned char>(c);
  for (const Letters& l : letters) {
    ASSERT_EQ(l.small.size(), l.capital.size()) << l.name;
    for (size_t i = 0; i < l.small.size(); ++i) {
      expected[static_cast<unsigned char>(l.small[i])] =
          static_cast<unsigned char>(l.capital[i]);
    }
  }

  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(static_cast<unsigned char>(upper(one)[0]), expected[c])
        << "byte " << c;
  }
  // A text of all 256 bytes maps byte by byte, and a second pass changes
  // nothing.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string once = upper(all);
  ASSERT_EQ(once.size(), 256u);
  EXPECT_EQ(once, std::string(reinterpret_cast<const char*>(expected), 256));
  EXPECT_EQ(upper(once), once);
}

TEST(StringTest, SubstrCountsFromEitherEnd) {
  struct Case {
    int64_t start;
    int64_t count;  // kNone: to the end
    const char* expected;
  };
  const Case cases[] = {
      {0, 2, "AB"},      {-1, kNone, "C"},    {4, kNone, ""},     {1, -1, ""},
      {2, 0, ""},        {2, kNone, "BC"},    {-5, 2, "AB"},      {3, 100, "C"},
      {1, kNone, "ABC"}, {INT64_MIN, 1, "A"}, {INT64_MAX, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    EXPECT_EQ(c.count == kNone ? substr("ABC", c.start)
                               : substr("ABC", c.start, c.count),
              c.expected);
  }
}

TEST(StringTest, SearchAndReplace) {
  EXPECT_EQ(at(",", "a,b,c"), 2);
  EXPECT_EQ(at(",", "abc"), 0);
  EXPECT_EQ(at("=", "Paris=120"), 6);
  EXPECT_EQ(at("", "abc"), 0);

  struct Case {
    const char* s;
    const char* sought;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"},         {"x\ny\n", "\n", "\r\n", "x\r\ny\r\n"},
      {"a\r\nb\r\n", "\r\n", "", "ab"}, {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},          {"aa", "a", "aa", "aaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(strtran(c.s, c.sought, c.replacement), c.expected);
  }
  // At most 65,534 replacements in one call.
  std::string many(70000, 'x');
  std::string replaced = strtran(many, "x", "y");
  EXPECT_EQ(replaced,
            std::string(65534, 'y') + std::string(70000 - 65534, 'x'));
}

TEST(StringTest, BlanksAndCodes) {
  EXPECT_EQ(space(3), "   ");
  EXPECT_EQ(space(0), "");
  EXPECT_EQ(space(-4), "");
  EXPECT_EQ(chr(26), std::string(1, '\x1A'));
  EXPECT_EQ(chr(255), std::string(1, '\xFF'));
  EXPECT_EQ(asc("\xE9t\xE9"), 0xE9);
  EXPECT_EQ(asc(""), 0);
  EXPECT_EQ(len("ab "), 3);
}

}  // namespace
}  // namespace platform
