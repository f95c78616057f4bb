// The end line on standard error: one line whatever its text, and a
// standard error that cannot take it (a pipe whose reader has gone) loses
// it without ending the process.
#include "platform/end_line.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

// What write_end_line(pieces) puts on standard error, read through a pipe.
std::string end_line_of(std::initializer_list<std::string_view> pieces) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  write_end_line(pieces);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(ends[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(ends[0]);
  return line;
}

TEST(EndLineTest, OneLineWhateverTheText) {
  // The line goes out through a buffer of 256 bytes: texts around its size.
  const std::string fill(246, 'x');
  struct Case {
    std::initializer_list<std::string_view> pieces;
    std::string line;
  };
  const Case kCases[] = {
      {{"Run-time error 5300: Not enough memory"},
       "cartavel: Run-time error 5300: Not enough memory\n"},
      {{"the file ", "cut.dbf", " was cut short"},
       "cartavel: the file cut.dbf was cut short\n"},
      {{"two\nlines\r"}, "cartavel: two lines \n"},
      {{fill}, "cartavel: " + fill + "\n"},
      {{fill, "y"}, "cartavel: " + fill + "y\n"},
      {{fill, "yz"}, "cartavel: " + fill + "yz\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line.size());
    EXPECT_EQ(end_line_of(c.pieces), c.line);
  }
}

// With SIGPIPE at its default action, the line written to a pipe whose
// reader has gone; the child exits 0 when it lives on with no SIGPIPE left
// pending or blocked.
[[noreturn]] void write_to_a_gone_reader() {
  ::signal(SIGPIPE, SIG_DFL);
  int ends[2];
  if (::pipe(ends) != 0) ::_exit(2);
  ::close(ends[0]);
  ::dup2(ends[1], STDERR_FILENO);
  write_end_line({"a line ", "nobody reads"});
  sigset_t pending;
  sigset_t blocked;
  ::sigpending(&pending);
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  ::_exit(sigismember(&pending, SIGPIPE) || sigismember(&blocked, SIGPIPE));
}

TEST(EndLineDeathTest, AStandardErrorWithoutReaderNeverEndsTheProcess) {
  EXPECT_EXIT(write_to_a_gone_reader(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
