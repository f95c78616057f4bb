#include "platform/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "platform/end_line.h"
#include "platform/mapped_files.h"

namespace platform {
namespace {

void (*volatile g_restore_console)() = nullptr;
// Set by the first handler that ends the process. Threads that fault at the
// same moment (two parts reading the same cut file) wait for that end
// instead of writing their own line.
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Returns in the first handler to end the process; waits in every later one
// until that end comes.
void take_the_end() {
  if (!g_ending.exchange(true)) return;
  while (true) ::pause();
}

void restore_console() {
  void (*restore)() = g_restore_console;
  if (restore != nullptr) restore();
}

// Ends the process by `signal` with its default action. The signal is
// blocked while its handler runs, so the raise takes effect on return.
void end_by(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

void on_end_signal(int signal) {
  const int saved_errno = errno;
  take_the_end();
  restore_console();
  end_by(signal);
  errno = saved_errno;
}

// The end after a table's file was found cut short, once the end is taken
// and the console given back.
[[noreturn]] void end_cut_short(const char* name) {
  write_end_line({"the file ", name, " was cut short while the run read it"});
  ::_exit(kFileCutShortStatus);
}

void on_bus_error(int signal, siginfo_t* info, void*) {
  take_the_end();
  restore_console();
  const char* name = info != nullptr ? mapped_file_at(info->si_addr) : nullptr;
  if (name == nullptr) {
    // Not a table of the run: the fault is ended as the system would.
    end_by(signal);
    return;
  }
  end_cut_short(name);
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void end_file_cut_short(const char* name) {
  take_the_end();
  restore_console();
  end_cut_short(name);
}

void install_end_signals(void (*restore)()) {
  g_restore_console = restore;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) install(signal, on_end_signal);
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace platform
