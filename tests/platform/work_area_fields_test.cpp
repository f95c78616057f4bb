/*
 * Checks that a work area reads fields back with their own width and decimals, and what storing
 * into a field leaves behind. A name with no matching field reads as nil and raises error 306. A
 * value too wide or of the wrong kind raises error 205. Both tests build their table through the
 * fixture's make_table and read reports from its errors log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/work_area.h"
#include "support/dbf_bytes.h"
#include "support/error_checks.h"
#include "support/scratch_dir.h"
#include "support/work_area_fixture.h"
#include "support/work_area_walk.h"

namespace platform {
namespace {

using testing_support::holds_errors;
using testing_support::holds_no_error;
using testing_support::holds_only_error;
using testing_support::Match;
using testing_support::WorkAreaTest;

TEST_F(WorkAreaTest, FieldsReadBackWithTheirWidthAndDecimals) {
  // As the expectations show, the table has a character field NAME of width 8 and a numeric field
  // N of width 5 with 1 decimal, so 1.25 is stored as "  1.3".
  WorkArea& a = make_table(1, "t", {{"abc", 1.25}});
  Value n = a.get("N");
  EXPECT_EQ(n.number().value(),
            1.3);  // rounded half away from zero to 1 decimal
  EXPECT_EQ(n.number().decimals, 1);
  EXPECT_EQ(n.number().width, 5);
  EXPECT_EQ(a.get("name").text(), "abc     ");
  // Position 1 is N, and raw gives its stored bytes, right-aligned in the 5-byte width.
  EXPECT_EQ(a.raw(1), "  1.3");
  EXPECT_TRUE(a.get("nothere").is_nil());
  EXPECT_TRUE(holds_only_error(errors, ErrorKind::kRuntime, 306,
                               "field 'nothere' not found"));
}

TEST_F(WorkAreaTest, StoringRaisesOverflowAndTypeErrors) {
  struct Case {
    const char* field;
    Value value;
    const char* error;  // a part of the description of error 205; nullptr: none
    const char* stored;  // the field's bytes afterwards
  };
  // Each case starts from a new record holding "old" and 7. "abcdefgh    " fits once its trailing
  // blanks go, while nine characters overflow and are cut to 8. 999 fits as "999.0", but 1000
  // needs "1000.0", six characters in a width of 5, so the field is blanked. A wrong kind keeps
  // the old bytes.
  const Case cases[] = {
      {"name", Value("abcdefgh    "), nullptr, "abcdefgh"},
      {"name", Value("abcdefghi   "),
       "'abcdefghi...' trimmed lenght=9 > C8.0 field", "abcdefgh"},
      {"n", Value::integer(999), nullptr, "999.0"},
      {"n", Value::integer(1000), "1000.000 = 1000.0 > N5.1 field", "     "},
      {"n", Value("12"), "numeric field N takes no text",
       "  7.0"},  // nothing stored
      {"name", Value::integer(5), "character field NAME takes no number",
       "old     "},
      {"name", Value(), "character field NAME takes no value of this kind",
       "old     "},
  };
  WorkArea& a = make_table(1, "t", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " -> " + c.stored);
    a.append_blank();
    a.put("name", Value("old"));
    a.put("n", Value::integer(7));
    // The puts that set up the record must not count, so only the put under test is checked.
    errors.reports.clear();
    a.put(c.field, c.value);
    if (c.error == nullptr) {
      EXPECT_TRUE(holds_no_error(errors));
    } else {
      EXPECT_TRUE(holds_errors(
          errors, {{ErrorKind::kRuntime, 205, c.error, Match::kPart}}));
    }
    EXPECT_EQ(a.raw(a.field_pos(c.field)), c.stored);
  }
}

}  // namespace
}  // namespace platform
