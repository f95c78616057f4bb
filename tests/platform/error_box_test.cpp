#include "platform/error_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_codes.h"

namespace platform {
namespace {

TEST(ErrorBoxTest, TitleNamesKindAndNumber) {
  struct Case {
    ErrorKind kind;
    int code;
    const char* title;
  };
  constexpr Case kCases[] = {
      {ErrorKind::kRuntime, 322, "Run-time error 322"},
      {ErrorKind::kIO, 101, "I/O error 101"},
      {ErrorKind::kWarning, 5, "Warning 5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    ErrorReport report;
    report.kind = c.kind;
    report.code = c.code;
    EXPECT_EQ(ErrorBox::title(report), c.title);
  }
}

TEST(ErrorBoxTest, BodySplitsDescriptionAtSemicolons) {
  struct Case {
    const char* description;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"No database opened", {"No database opened"}},
      {"file 'py.txt'; disk full", {"file 'py.txt'", "disk full"}},
      {"a;;b;", {"a", "", "b", ""}},
      {"", {""}},
      // Control bytes from damaged input never reach the terminal.
      {"bad\x1b[2Jname\tx", {"bad?[2Jname?x"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.description);
    ErrorReport report;
    report.description = c.description;
    report.procedure = "CARTAVEL";
    report.place = "top set";
    std::vector<std::string> expected = {"Procedure: CARTAVEL",
                                         "Place:     top set", ""};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(ErrorBox::body_lines(report), expected);
  }
}

TEST(ErrorBoxTest, OneLineCarriesWhatTheBoxShows) {
  struct Case {
    ErrorKind kind;
    int code;
    const char* description;
    const char* line;
  };
  const Case kCases[] = {
      {ErrorKind::kRuntime, 5300, "Not enough memory",
       "Run-time error 5300: Not enough memory (CARTAVEL, top set)"},
      {ErrorKind::kIO, 101, "file 'nr.idx';  cannot create",
       "I/O error 101: file 'nr.idx'; cannot create (CARTAVEL, top set)"},
      // A line break would end the line early; control bytes show as '?'.
      {ErrorKind::kWarning, 0, "two\nlines\x1b[2J",
       "Warning 0: two?lines?[2J (CARTAVEL, top set)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ErrorReport report;
    report.kind = c.kind;
    report.code = c.code;
    report.description = c.description;
    report.procedure = "CARTAVEL";
    report.place = "top set";
    EXPECT_EQ(ErrorBox::one_line(report), c.line);
  }
}

// The write error names its file on a line of its own, as the box and the
// end line show it.
TEST(ErrorBoxTest, WriteErrorNamesTheFileOnALineOfItsOwn) {
  ErrorLog log;
  {
    ScopedPlace place("CARTAVEL", "top set");
    raise_write_error("core.dbf");
  }
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(
      ErrorBox::body_lines(log.reports[0]),
      (std::vector<std::string>{"Procedure: CARTAVEL", "Place:     top set", "",
                                "Write error", "file 'core.dbf'"}));
  EXPECT_EQ(ErrorBox::one_line(log.reports[0]),
            "I/O error 104: Write error; file 'core.dbf' (CARTAVEL, top set)");
  take_ignored_errors();
}

// Every error a handler returned from counts as ignored, the first kept;
// errors raised with no handler (passed over while files close after an
// abort) do not count, and taking the count starts it again.
TEST(ErrorBoxTest, IgnoredErrorsAreThoseAHandlerPassedOver) {
  take_ignored_errors();
  {
    ErrorLog log;
    raise_error(ErrorKind::kRuntime, 21, "first");
    raise_error(ErrorKind::kIO, 104, "second");
  }
  ErrorHandler* const installed = current_error_handler();
  set_error_handler(nullptr);
  raise_error(ErrorKind::kIO, 104, "passed over");
  set_error_handler(installed);
  IgnoredErrors ignored = take_ignored_errors();
  EXPECT_EQ(ignored.count, 2);
  EXPECT_EQ(ignored.first.code, 21);
  EXPECT_EQ(ignored.first.description, "first");
  EXPECT_EQ(take_ignored_errors().count, 0);
}

}  // namespace
}  // namespace platform
