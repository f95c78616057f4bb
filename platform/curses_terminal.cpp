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

// Whose the terminal is. kWriting: curses writes to it now, on a thread
// that holds the lock and blocks every signal meanwhile (a draw, the taking
// after a stop, the end of the screen); only such a thread leaves
// kWriting, and handlers set kGivenBack.
enum State : int { kClosed, kTaken, kGivenBack, kWriting };
std::atomic<int> g_state{kClosed};
static_assert(std::atomic<int>::is_always_lock_free);

// How long the watcher lets a continued process settle before it takes the
// terminal: an end sent together with the continue (`kill` of a stopped
// job) is taken by then, and the shell's screen then stays as it is.
constexpr long kSettleNs = 50'000'000;
// How often a handler looks whether a write of curses has ended.
constexpr long kWritingPollNs = 1'000'000;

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

// The cursor's visibility as the program last asked for it (ERR: not known,
// or not to be had on this terminal), and whether it waits for the terminal
// to be taken again; with the lock held.
int g_cursor = ERR;
bool g_cursor_waits = false;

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
sigset_t writing_mask() {
  sigset_t set;
  sigfillset(&set);
  sigdelset(&set, SIGTTOU);
  return set;
}

// Runs `write`, which writes to the terminal through curses, when the
// terminal is in the state `from`, and leaves it in the state `write`
// returns; holding the lock. Meanwhile the state is kWriting and every
// signal is blocked on this thread: a stop or an end taken on another
// thread waits until the write is whole, and one that only this thread can
// take comes after it. So no draw is cut by a stop, nor goes on over the
// shell's screen after it. True when `write` ran.
template <typename Write>
bool write_terminal(int from, Write write) {
  const sigset_t mask = writing_mask();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &mask, &previous);
  int expected = from;
  const bool ran = g_state.compare_exchange_strong(expected, kWriting);
  if (ran) g_state.store(write());
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ran;
}

// True when the terminal is the shell's: its foreground process group is
// another than this process's. The shell takes the terminal as soon as the
// job it started stops, and the job may hold more processes than this one
// (a script that runs the program): one of them may stop, and the shell
// write its lines and set its own modes, before a handler here gives the
// terminal back. Async-signal-safe.
bool shell_holds_terminal() {
  const pid_t foreground = ::tcgetpgrp(g_saved.fd);
  return foreground > 0 && foreground != ::getpgrp();
}

// Takes the terminal again after a continue and draws the whole screen as
// it was last shown; holding the lock. Also when it was not given back (a
// stop by SIGSTOP, or a stop of another process of the job): the shell may
// have written on it and set its own modes meanwhile. Not while the shell
// holds the terminal (a continue without `fg`, as `kill` of a stopped job
// sends, or `bg`): the terminal then counts as given back, and curses keeps
// what the program writes until `fg`.
void take_again() {
  for (const State from : {kGivenBack, kTaken}) {
    const bool ran = write_terminal(from, [from] {
      // An end coming finds the terminal as it is.
      if (end_coming()) return from;
      if (shell_holds_terminal()) return kGivenBack;
      // Leaving the terminal through curses makes the update take it
      // again, in the program's modes, and draw the whole screen anew.
      endwin();
      doupdate();
      if (g_cursor_waits) curs_set(g_cursor);
      g_cursor_waits = false;
      return kTaken;
    });
    if (ran) return;
  }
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
  const sigset_t mask = writing_mask();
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
  g_cursor = ERR;
  g_cursor_waits = false;
  g_state.store(kTaken);
  start_watcher();
}

void forget_terminal() {
  if (g_watching.exchange(false)) {
    g_quit.store(true);
    write_fully(g_wake[1], "q", 1);
    g_watcher.join();
  }
  const std::lock_guard<std::recursive_mutex> lock(curses_lock());
  // A terminal given back (for a stop, or by an end under way) stays as the
  // shell has it.
  if (!write_terminal(kTaken, [] {
        endwin();
        return kClosed;
      })) {
    int given_back = kGivenBack;
    g_state.compare_exchange_strong(given_back, kClosed);
  }
}

bool terminal_is_ours() { return g_state.load() == kTaken; }

void update_terminal() {
  if (!g_watching.load() && g_continued.exchange(false)) take_again();
  write_terminal(kTaken, [] {
    doupdate();
    return kTaken;
  });
}

int set_cursor(int visibility) {
  const int before = g_cursor;
  if (g_state.load() == kGivenBack) {
    // Shown when the terminal is taken again, not on the shell's screen.
    if (before != ERR) {
      g_cursor = visibility;
      g_cursor_waits = true;
    }
    return before;
  }
  int shown = ERR;
  if (!write_terminal(kTaken, [&] {
        shown = curs_set(visibility);
        return kTaken;
      })) {
    // No terminal kept for signals (its modes could not be read).
    shown = curs_set(visibility);
  }
  if (shown != ERR) g_cursor = visibility;
  return shown;
}

void give_back_from_signal() {
  int state = g_state.load();
  while (true) {
    if (state == kWriting) {
      sleep_ns(kWritingPollNs);
      state = g_state.load();
      continue;
    }
    if (state != kTaken) return;
    if (g_state.compare_exchange_weak(state, kGivenBack)) break;
  }
  // Once the shell holds the terminal, its screen and modes stay as they
  // are: asked before each of the two steps, so that neither comes after
  // the shell's own.
  const int saved_errno = errno;
  if (!shell_holds_terminal()) {
    write_fully(g_saved.fd, g_saved.leave, g_saved.leave_size);
  }
  while (!shell_holds_terminal() &&
         ::tcsetattr(g_saved.fd, TCSANOW, &g_saved.modes) != 0 &&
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
