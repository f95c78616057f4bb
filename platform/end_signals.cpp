#include "platform/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <span>
#include <string_view>

#include "platform/end_line.h"
#include "platform/mapped_files.h"

namespace platform {
namespace {

void (*volatile g_restore_console)() = nullptr;
void (*volatile g_resume_console)() = nullptr;
// Set by the first handler that ends the process. Threads that fault at the
// same moment (two parts reading the same cut file) wait for that end
// instead of writing their own line.
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kContinue[] = {SIGCONT};

// The signals blocked while a handler runs: those this unit handles, so
// that none breaks into another on the same thread (one that comes meanwhile
// stays pending, or goes to another thread), and SIGTTOU, so that giving the
// console back never stops the process half way, when its shell has taken
// the terminal already (a stop) or it runs in the background.
sigset_t handler_mask() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGBUS);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGTTOU);
  return set;
}

sigset_t only(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  return set;
}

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

// Puts the default action of `signal` in place; returns the one it had.
struct sigaction to_default(int signal) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, &previous);
  return previous;
}

// Ends the process by `signal` with its default action, here and now: made
// pending while it is blocked on this thread, then let through alone, so
// that no other signal pending on the thread comes first.
[[noreturn]] void end_by(int signal) {
  to_default(signal);
  const sigset_t set = only(signal);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // Not reached: the default action of every signal ended here ends the
  // process.
  ::_exit(128 + signal);
}

void on_end_signal(int signal) {
  take_the_end();
  restore_console();
  end_by(signal);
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
  }
  end_cut_short(name);
}

// Whether one of `signals` waits to be taken by a thread of the process or
// by this one. Async-signal-safe.
bool any_pending(std::span<const int> signals) {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal : signals) {
    if (sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

// Counts the continues: each one (see on_continue) adds 1.
std::atomic<unsigned> g_continues{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// True when a continue came after `before` was read from g_continues, or
// waits to be taken by a thread.
bool continued_since(unsigned before) {
  return g_continues.load() != before || any_pending(kContinue);
}

// Gives the console back and stops as SIGTSTP's default action does; runs
// on when the process is continued. A stop sent together with others to the
// whole job may be taken here late: when the shell has continued the job or
// sent it an end meanwhile (`kill` of the stopped job sends both, and may
// come as soon as another process of the job has stopped), the stop is
// over before it began, as a continue drops a stop still pending.
void on_stop(int signal) {
  if (g_ending.load()) return;
  const int saved_errno = errno;
  const unsigned continues = g_continues.load();
  restore_console();
  if (end_coming() || continued_since(continues)) {
    errno = saved_errno;
    return;
  }
  const struct sigaction ours = to_default(signal);
  const sigset_t set = only(signal);
  ::raise(signal);  // pending: blocked while its handler runs
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // the process stops here
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(signal, &ours, nullptr);
  errno = saved_errno;
}

// Every continue, after a stop by SIGTSTP or any other (SIGSTOP, or a stop
// of another process of the job, after which a SIGTSTP still waiting here
// is dropped by the continue): the console is to be taken again.
void on_continue(int) {
  const int saved_errno = errno;
  g_continues.fetch_add(1);
  void (*resume)() = g_resume_console;
  if (resume != nullptr) resume();
  errno = saved_errno;
}

void install(int signal, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = handler_mask();
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void end_file_cut_short(const char* name) {
  // As in a handler: no end signal may interrupt this end and wait for it.
  const sigset_t mask = handler_mask();
  ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  take_the_end();
  restore_console();
  end_cut_short(name);
}

void install_end_signals(void (*restore)(), void (*resume)()) {
  g_restore_console = restore;
  g_resume_console = resume;
  for (int signal : kEndSignals) install(signal, on_end_signal);
  install(SIGTSTP, on_stop);
  install(SIGCONT, on_continue, SA_RESTART);
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  action.sa_mask = handler_mask();
  ::sigaction(SIGBUS, &action, nullptr);
}

void end_as_at_hangup() {
  const sigset_t mask = handler_mask();
  ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  take_the_end();
  restore_console();
  end_by(SIGHUP);
}

bool end_coming() { return g_ending.load() || any_pending(kEndSignals); }

}  // namespace platform
