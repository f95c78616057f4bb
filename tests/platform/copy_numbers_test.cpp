// A copy stores every numeric value anew: texts that another program wrote
// in another form come out in the form a store writes, and texts already in
// that form come out unchanged; a copy of the marked records as the walk of
// every record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/table_file.h"
#include "platform/work_area.h"
#include "support/error_checks.h"
#include "support/failing_file_system.h"
#include "support/scratch_dir.h"

namespace platform {
namespace {

using testing_support::holds_no_error;

// Copies table "source" to "copy": its marked records, or every record.
void copy_source(bool marked) {
  Database db;
  WorkArea& a = db.select(1);
  a.use("source");
  if (marked) {
    a.copy_marked_to("copy");
  } else {
    a.copy_to("copy");
  }
}

TEST(CopyNumbersTest, NumericTextsAreStoredAnew) {
  testing_support::ScratchDir dir;
  ErrorLog errors;
  struct Case {
    const char* stored;  // as another program left it
    const char* copied;
  };
  // Field n: width 6, no decimals; field d: width 6, 2 decimals.
  const Case whole[] = {
      {"     7", "     7"}, {"   -12", "   -12"}, {"     0", "     0"},
      {"000042", "    42"}, {"    -0", "     0"}, {"      ", "     0"},
      {"    +5", "     5"}, {"7     ", "     7"}, {"  1e3 ", "  1000"},
      {"-99999", "-99999"}, {"-12   ", "   -12"}, {"0     ", "     0"},
      {"-0    ", "     0"}, {"0042  ", "    42"}, {" 8    ", "     8"},
      {"123456", "123456"}};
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
      source->set_deletion(source->record_count(), '*');
    }
    source->close();
  }
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "the marked records" : "every record");
    copy_source(marked);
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
  }
  EXPECT_TRUE(holds_no_error(errors));
}

// A copy of the marked records whose numbers do not copy as they stand
// (left-aligned, with decimals, or too wide for their fields once stored
// anew) comes out as the walk of copy_to makes it, byte for byte and with
// the same errors in the same order, but in a few writes rather than some
// for every record.
TEST(CopyNumbersTest, MarkedRecordsCopyAsTheWalkCopiesThemInFewWrites) {
  testing_support::ScratchDir dir;
  constexpr uint32_t kRecords = 3000;
  {
    std::unique_ptr<TableFile> source;
    ASSERT_TRUE(TableFile::create("source.dbf",
                                  {{"n", 'N', 6, 0}, {"d", 'N', 6, 2}}, &source)
                    .ok());
    for (uint32_t k = 1; k <= kRecords; ++k) {
      ASSERT_TRUE(source->append_blank());
      char* rec = source->record_for_update(k);
      char text[16];
      // Every 1000th record holds a number too wide for "d" at 2 decimals.
      std::snprintf(text, sizeof text, "%-6u%6s", k,
                    k % 1000 == 500 ? "999999" : "   1.5");
      std::memcpy(rec + 1, text, 12);
      source->count_record_write();
      source->set_deletion(k, '*');
    }
    source->close();
  }
  struct Copy {
    std::string bytes;
    std::vector<std::string> errors;
    int writes = 0;
  };
  auto copy = [](bool walk) {
    Copy out;
    testing_support::FailingFileSystem files;
    files.watch_writes(
        [&out](const std::string& name, int64_t, std::string_view) {
          if (name.rfind("copy", 0) == 0) ++out.writes;
        });
    ErrorLog errors;
    copy_source(!walk);
    for (const ErrorReport& r : errors.reports)
      out.errors.push_back(std::to_string(r.code) + " " + r.description);
    out.bytes = testing_support::read_file("copy.dbf");
    return out;
  };
  const Copy walked = copy(true);
  const Copy marked = copy(false);
  ASSERT_EQ(walked.errors.size(), 3u);
  EXPECT_EQ(marked.errors, walked.errors);
  EXPECT_EQ(marked.bytes, walked.bytes);
  EXPECT_EQ(marked.bytes.substr(97, 13), "*     1  1.50");
  EXPECT_LT(marked.writes, 30);
}

}  // namespace
}  // namespace platform
