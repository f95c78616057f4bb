// A copy stores every numeric value anew: texts that another program wrote
// in another form come out in the form a store writes, and texts already in
// that form come out unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/table_file.h"
#include "platform/work_area.h"
#include "support/error_checks.h"
#include "support/scratch_dir.h"

namespace platform {
namespace {

using testing_support::holds_no_error;

TEST(CopyNumbersTest, NumericTextsAreStoredAnew) {
  testing_support::ScratchDir dir;
  ErrorLog errors;
  struct Case {
    const char* stored;  // as another program left it
    const char* copied;
  };
  // Field n: width 6, no decimals; field d: width 6, 2 decimals.
  const Case whole[] = {{"     7", "     7"}, {"   -12", "   -12"},
                        {"     0", "     0"}, {"000042", "    42"},
                        {"    -0", "     0"}, {"      ", "     0"},
                        {"    +5", "     5"}, {"7     ", "     7"},
                        {"  1e3 ", "  1000"}, {"-99999", "-99999"}};
  const Case decimal[] = {{"  1.50", "  1.50"}, {"   1.5", "  1.50"},
                          {" 1.005", "  1.00"}, {"     3", "  3.00"},
                          {"      ", "  0.00"}, {" -0.00", "  0.00"}};
  {
    std::unique_ptr<TableFile> source;
    ASSERT_TRUE(TableFile::create("source.dbf",
                                  {{"n", 'N', 6, 0}, {"d", 'N', 6, 2}}, &source)
                    .ok());
    for (size_t i = 0; i < std::size(whole) || i < std::size(decimal); ++i) {
      ASSERT_TRUE(source->append_blank());
      char* rec = source->record_for_update(source->record_count());
      if (i < std::size(whole))
        std::memcpy(rec + source->field_offset(0), whole[i].stored, 6);
      if (i < std::size(decimal))
        std::memcpy(rec + source->field_offset(1), decimal[i].stored, 6);
      source->count_record_write();
    }
    source->close();
  }
  Database db;
  WorkArea& a = db.select(1);
  a.use("source");
  a.copy_to("copy");
  std::unique_ptr<TableFile> copy;
  ASSERT_TRUE(TableFile::open("copy.dbf", &copy).ok());
  for (uint32_t k = 1; k <= std::size(whole); ++k) {
    EXPECT_EQ(copy->field_text(k, 0), whole[k - 1].copied)
        << "'" << whole[k - 1].stored << "'";
  }
  for (uint32_t k = 1; k <= std::size(decimal); ++k) {
    EXPECT_EQ(copy->field_text(k, 1), decimal[k - 1].copied)
        << "'" << decimal[k - 1].stored << "'";
  }
  EXPECT_TRUE(holds_no_error(errors));
}

}  // namespace
}  // namespace platform
