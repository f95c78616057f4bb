#include "platform/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/end_line.h"
#include "platform/end_signals.h"

namespace platform {
namespace {

// Whose the terminal is. Only the thread that takes it again (holding the
// lock, with every signal blocked) sets kTaking and kTaken after a stop;
// handlers set kGivenBack.
enum State : int { kClosed, kTaken, kGivenBack, kTaking };
std::atomic<int> g_state{kClosed};
static_assert(std::atomic<int>::is_always_lock_free);

// How long the watcher lets a continued process settle before it takes the
// terminal: an end sent together with the continue (`kill` of a stopped
// job) is taken by then, and the shell's screen then stays as it is.
constexpr long kSettleNs = 50'000'000;
// How often a handler looks whether the taking has ended.
constexpr long kTakingPollNs = 1'000'000;

// What a signal handler needs to give the terminal back: the modes from
// before the screen and the bytes that end the full-screen mode (plain
// attributes, the cursor to the last row, the cursor shown, keypad off, the
// alternate screen left).
struct SavedTerminal {
  int fd = -1;
  termios modes{};
  char leave[512] = {};
  size_t leave_size = 0;
};
SavedTerminal g_saved;

// The watcher and the pipe that wakes it: a byte from a handler after a
// continue, or from forget_terminal to end it.
int g_wake[2] = {-1, -1};
std::thread g_watcher;
std::atomic<bool> g_watching{false};
std::atomic<bool> g_quit{false};
// Set by each continue after a stop; for the screen's own taking where no
// watcher runs.
std::atomic<bool> g_continued{false};

void add_leave_bytes(const char* capability) {
  if (capability == nullptr || capability == reinterpret_cast<char*>(-1)) {
    return;
  }
  const size_t n = std::strlen(capability);
  if (n > sizeof g_saved.leave - g_saved.leave_size) return;
  std::memcpy(g_saved.leave + g_saved.leave_size, capability, n);
  g_saved.leave_size += n;
}

void sleep_ns(long nanoseconds) {
  timespec time{0, nanoseconds};
  while (::nanosleep(&time, &time) != 0 && errno == EINTR) {
  }
}

// Every signal but SIGTTOU, which stops the process when it draws while in
// the background (after `bg`), as a program drawing on its terminal is.
sigset_t taking_mask() {
  sigset_t set;
  sigfillset(&set);
  sigdelset(&set, SIGTTOU);
  return set;
}

// Takes the terminal again after a stop and draws the whole screen as it
// was last shown; holding the lock. Signals are blocked meanwhile, so that
// no handler on this thread waits for this very taking to end.
void take_again() {
  const sigset_t mask = taking_mask();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &mask, &previous);
  int expected = kGivenBack;
  if (g_state.compare_exchange_strong(expected, kTaking)) {
    if (end_coming()) {
      g_state.store(kGivenBack);
    } else {
      // curses still counts the terminal its own: leaving it through curses
      // makes the update take it again, in the program's modes, and draw
      // the whole screen anew.
      endwin();
      doupdate();
      g_state.store(kTaken);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Blocks until the pipe holds a byte, then empties it.
void wait_for_wake() {
  pollfd wake{g_wake[0], POLLIN, 0};
  while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
  }
  char bytes[64];
  while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

void watch() {
  while (true) {
    wait_for_wake();
    if (g_quit.load()) return;
    sleep_ns(kSettleNs);
    if (g_quit.load()) return;
    const std::lock_guard<std::recursive_mutex> lock(curses_lock());
    take_again();
  }
}

// Starts the watcher with every signal but SIGTTOU blocked, so that the
// handlers never run on it. Without a pipe or a thread there is no
// watcher: the screen then takes the terminal again when it next shows.
// The pipe stays open until the process ends, so that a handler never
// writes into a descriptor closed meanwhile.
void start_watcher() {
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake[0] = g_wake[1] = -1;
    return;
  }
  g_quit.store(false);
  const sigset_t mask = taking_mask();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &mask, &previous);
  try {
    g_watcher = std::thread(watch);
    g_watching.store(true);
  } catch (const std::system_error&) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

std::recursive_mutex& curses_lock() {
  static std::recursive_mutex lock;
  return lock;
}

void keep_terminal(int fd, const termios& modes) {
  g_saved.fd = fd;
  g_saved.modes = modes;
  g_saved.leave_size = 0;
  add_leave_bytes(tigetstr("sgr0"));
  char* cup = tigetstr("cup");
  if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
    add_leave_bytes(tiparm(cup, LINES - 1, 0));
  }
  add_leave_bytes(tigetstr("cnorm"));
  add_leave_bytes(tigetstr("rmkx"));
  add_leave_bytes(tigetstr("rmcup"));
  g_state.store(kTaken);
  start_watcher();
}

bool forget_terminal() {
  if (g_watching.exchange(false)) {
    g_quit.store(true);
    write_fully(g_wake[1], "q", 1);
    g_watcher.join();
  }
  const std::lock_guard<std::recursive_mutex> lock(curses_lock());
  // An end already under way gives the terminal back from its handler.
  return g_state.exchange(kClosed) == kTaken;
}

bool terminal_is_ours() { return g_state.load() == kTaken; }

void update_terminal() {
  if (!g_watching.load() && g_continued.exchange(false)) take_again();
  if (terminal_is_ours()) doupdate();
}

void give_back_from_signal() {
  int state = g_state.load();
  while (true) {
    if (state == kTaking) {
      sleep_ns(kTakingPollNs);
      state = g_state.load();
      continue;
    }
    if (state != kTaken) return;
    if (g_state.compare_exchange_weak(state, kGivenBack)) break;
  }
  const int saved_errno = errno;
  write_fully(g_saved.fd, g_saved.leave, g_saved.leave_size);
  while (::tcsetattr(g_saved.fd, TCSANOW, &g_saved.modes) != 0 &&
         errno == EINTR) {
  }
  errno = saved_errno;
}

void wake_from_signal() {
  g_continued.store(true);
  const int fd = g_wake[1];
  if (fd < 0) return;
  const int saved_errno = errno;
  (void)::write(fd, "c", 1);
  errno = saved_errno;
}

}  // namespace platform
