// The ends a signal gives the process, each in a child process of its own:
// the first end signal decides the end whatever comes while its handler
// gives the console back, and a terminal whose input has ended ends the
// process as a hang-up does.
#include "platform/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

// A hang, the fault guarded against here, ends the child by SIGALRM.
constexpr unsigned kHangSeconds = 10;

// The signal raised while the console is given back, as one sent by then
// would arrive: on the same thread, in the middle of the first's handler.
volatile sig_atomic_t g_meanwhile = 0;

void give_back_console() {
  constexpr char kGivenBack[] = "console given back\n";
  (void)::write(STDERR_FILENO, kGivenBack, sizeof kGivenBack - 1);
  if (g_meanwhile != 0) ::raise(g_meanwhile);
}

[[noreturn]] void end_by_two(int first, int second) {
  ::alarm(kHangSeconds);
  g_meanwhile = second;
  install_end_signals(give_back_console);
  ::raise(first);
  ::_exit(0);
}

TEST(EndSignalsDeathTest, TheFirstEndSignalEndsTheProcess) {
  struct Case {
    int first;
    int second;
  };
  // SIGBUS raised, not from a fault: it names no table and ends by itself.
  constexpr Case kCases[] = {
      {SIGINT, SIGTERM}, {SIGINT, SIGHUP},  {SIGTERM, SIGINT},
      {SIGHUP, SIGQUIT}, {SIGQUIT, SIGINT}, {SIGBUS, SIGTERM},
      {SIGTERM, SIGBUS},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(sigabbrev_np(c.first)) + " then " +
                 sigabbrev_np(c.second));
    EXPECT_EXIT(end_by_two(c.first, c.second),
                testing::KilledBySignal(c.first), "console given back");
  }
}

[[noreturn]] void end_at_hangup(bool ignored, bool installed) {
  ::alarm(kHangSeconds);
  if (ignored) ::signal(SIGHUP, SIG_IGN);
  if (installed) {
    g_meanwhile = SIGINT;
    install_end_signals(give_back_console);
  }
  end_as_at_hangup();
}

TEST(EndSignalsDeathTest, AnEndedTerminalEndsTheProcessAsAHangUp) {
  struct Case {
    const char* name;
    bool ignored;  // SIGHUP ignored from the start, as a parent may leave it
    bool installed;
    const char* output;
  };
  constexpr Case kCases[] = {
      {"handlers installed, SIGINT meanwhile", false, true,
       "console given back"},
      {"SIGHUP ignored before", true, true, "console given back"},
      {"no handlers, SIGHUP ignored", true, false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(end_at_hangup(c.ignored, c.installed),
                testing::KilledBySignal(SIGHUP), c.output);
  }
}

}  // namespace
}  // namespace platform
