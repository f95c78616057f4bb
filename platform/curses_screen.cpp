// The screen of CursesScreen: taking the terminal over and giving it back
// (also from a signal handler), writing text and lines, and reading keys.
// The form of input fields is in curses_form.cpp.
#include "platform/curses_screen.h"

#include <curses.h>
#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/curses_terminal.h"
#include "platform/end_signals.h"

namespace platform {
namespace {

// How long Esc waits for the rest of an escape sequence, in milliseconds.
constexpr int kEscDelayMs = 25;
// Line output refreshes the terminal at most this often; every read of a key
// and the end of the program show whatever is still pending.
constexpr auto kLineRefreshInterval = std::chrono::milliseconds(30);

SCREEN* g_terminal = nullptr;
std::chrono::steady_clock::time_point g_last_refresh;

using Hold = std::lock_guard<std::recursive_mutex>;

// Raw keys, but with the terminal's signal keys (Ctrl-C, Ctrl-\, Ctrl-Z)
// left on; kept as curses' program modes, which it sets again when it takes
// the terminal back after a stop.
void keep_signal_keys(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return;
  modes.c_lflag |= ISIG;
  ::tcsetattr(fd, TCSANOW, &modes);
  def_prog_mode();
}

}  // namespace

CursesScreen::~CursesScreen() { close(); }

bool CursesScreen::open() {
  const Hold hold(curses_lock());
  if (open_) return true;
  const int fd = fileno(stdout);
  termios modes{};
  const bool have_modes = ::tcgetattr(fd, &modes) == 0;
  g_terminal = newterm(nullptr, stdout, stdin);
  if (g_terminal == nullptr) return false;
  set_term(g_terminal);
  open_ = true;
  if (have_modes) keep_terminal(fd, modes);
  raw();
  noecho();
  nonl();
  if (have_modes) keep_signal_keys(fd);
  keypad(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  scrollok(stdscr, FALSE);
  // Keys that terminals send without a terminfo name for them.
  define_key("\033[1;5H", kKeyCtrlHome);
  define_key("\033[7^", kKeyCtrlHome);
  define_key("\033[1;5F", kKeyCtrlEnd);
  define_key("\033[8^", kKeyCtrlEnd);
  define_key("\033[Z", KEY_BTAB);
  if (has_colors()) {
    start_color();
    // Our own pairs give every colour; the terminal's default colours only
    // matter when it ends, where ncurses would otherwise blank the last row
    // to give the terminal back in its default colours.
    use_default_colors();
    colours_ = init_pair(kStandardPair, COLOR_WHITE, COLOR_BLACK) == OK &&
               init_pair(kFieldPair, COLOR_BLACK, COLOR_WHITE) == OK;
  }
  if (colours_) bkgdset(static_cast<chtype>(' ') | COLOR_PAIR(kStandardPair));
  set_cursor(1);
  clear();
  return true;
}

void CursesScreen::close() {
  if (!open_) return;
  refresh();
  forget_terminal();
  const Hold hold(curses_lock());
  delscreen(g_terminal);
  g_terminal = nullptr;
  open_ = false;
  std::fflush(stdout);
}

void CursesScreen::restore_from_signal() { give_back_from_signal(); }

void CursesScreen::resume_from_signal() { wake_from_signal(); }

int CursesScreen::rows() const {
  const Hold hold(curses_lock());
  return open_ ? LINES : 25;
}

int CursesScreen::cols() const {
  const Hold hold(curses_lock());
  return open_ ? COLS : 80;
}

int CursesScreen::field_attribute() const {
  return colours_ ? static_cast<int>(COLOR_PAIR(kFieldPair)) : A_REVERSE;
}

void CursesScreen::pause(int milliseconds) {
  refresh();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CursesScreen::pause_for_key(int milliseconds) {
  if (!open_) return;
  wait_for_key(stdscr, milliseconds);
}

void CursesScreen::refresh() {
  const Hold hold(curses_lock());
  if (!open_) return;
  const int row = std::clamp(cursor_row_, 0, rows() - 1);
  const int col = std::clamp(cursor_col_, 0, cols() - 1);
  wmove(stdscr, row, col);
  wnoutrefresh(stdscr);
  update_terminal();
  g_last_refresh = std::chrono::steady_clock::now();
}

void CursesScreen::put_text(int row, int col, std::string_view text,
                            int attribute) {
  const Hold hold(curses_lock());
  if (!open_ || row < 0 || row >= rows() || col >= cols()) return;
  if (col < 0) {
    const size_t skip = std::min(text.size(), static_cast<size_t>(-col));
    text.remove_prefix(skip);
    col = 0;
  }
  const size_t room = static_cast<size_t>(cols() - col);
  const size_t n = std::min(text.size(), room);
  if (n == 0) return;
  attr_t saved_attributes = 0;
  short saved_pair = 0;
  wattr_get(stdscr, &saved_attributes, &saved_pair, nullptr);
  wattrset(stdscr, attribute);
  mvwaddnstr(stdscr, row, col, text.data(), static_cast<int>(n));
  wattr_set(stdscr, saved_attributes, saved_pair, nullptr);
}

void CursesScreen::clear() {
  const Hold hold(curses_lock());
  cursor_row_ = 0;
  cursor_col_ = 0;
  if (!open_) return;
  werase(stdscr);
  refresh();
}

void CursesScreen::clear_to_end_of_row(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
  if (!open_ || row < 0 || row >= rows()) return;
  const int from = std::clamp(col, 0, cols());
  put_text(row, from, std::string(static_cast<size_t>(cols() - from), ' '),
           colours_ ? static_cast<int>(COLOR_PAIR(kStandardPair)) : A_NORMAL);
  refresh();
}

void CursesScreen::say(int row, int col, std::string_view text) {
  put_text(row, col, text,
           colours_ ? static_cast<int>(COLOR_PAIR(kStandardPair)) : A_NORMAL);
  cursor_row_ = row;
  cursor_col_ = col + static_cast<int>(text.size());
  refresh();
}

void CursesScreen::scroll_up() {
  const Hold hold(curses_lock());
  if (!open_) return;
  scrollok(stdscr, TRUE);
  wscrl(stdscr, 1);
  scrollok(stdscr, FALSE);
}

void CursesScreen::new_line() {
  cursor_col_ = 0;
  if (cursor_row_ + 1 >= rows()) {
    scroll_up();
    cursor_row_ = rows() - 1;
  } else {
    ++cursor_row_;
  }
}

void CursesScreen::write_wrapped(std::string_view text) {
  const int width = cols();
  while (true) {
    const int room = std::max(width - cursor_col_, 0);
    const size_t n = std::min(text.size(), static_cast<size_t>(room));
    put_text(cursor_row_, cursor_col_, text.substr(0, n),
             colours_ ? static_cast<int>(COLOR_PAIR(kStandardPair)) : A_NORMAL);
    cursor_col_ += static_cast<int>(n);
    text.remove_prefix(n);
    if (text.empty()) break;
    new_line();
  }
}

void CursesScreen::show_line(std::string_view text) {
  new_line();
  write_wrapped(text);
  if (std::chrono::steady_clock::now() - g_last_refresh >=
      kLineRefreshInterval) {
    refresh();
  }
}

int CursesScreen::read_key() {
  if (!open_) return -1;
  return next_key(stdscr);
}

int CursesScreen::read_key(WINDOW* window) {
  if (!open_) return -1;
  return next_key(window);
}

int CursesScreen::next_key(WINDOW* window) { return wait_for_key(window, -1); }

int CursesScreen::wait_for_key(WINDOW* window, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(milliseconds);
  bool input_came = false;
  while (true) {
    {
      const Hold hold(curses_lock());
      if (window == stdscr) {
        refresh();
      } else {
        // Shown here, where a terminal given back is not written to, and
        // not by the read, which would show it whoever has the terminal.
        wnoutrefresh(window);
        update_terminal();
      }
      // Only what has come already: the wait itself is made outside
      // curses, where the lock is free for the watcher.
      wtimeout(window, 0);
      errno = 0;
      const int key = wgetch(window);
      const int error = errno;
      wtimeout(window, -1);
      if (key != ERR) return key;
      const bool failed = input_came;
      input_came = false;
      if (error == EINTR) {
        // curses keeps a read broken by a signal as a key of its own until
        // its input is flushed (as it does itself when continued after a
        // stop).
        flushinp();
      } else if (failed) {
        // The terminal had input for curses and gave no key: it failed.
        end_as_at_hangup();
      }
    }
    int timeout = -1;
    if (milliseconds >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ERR;
      timeout = static_cast<int>(left.count());
    }
    pollfd input{fileno(stdin), POLLIN, 0};
    const int ready = ::poll(&input, 1, timeout);
    // A signal that broke into the wait (a stop and `fg`, a resize) leaves
    // the terminal as it was.
    if (ready < 0) continue;
    if (ready == 0) return ERR;
    // No key can come from a terminal that hung up or failed.
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      end_as_at_hangup();
    }
    input_came = true;
  }
}

void CursesScreen::wait_key(std::string_view prompt) {
  show_line(prompt);
  while (true) {
    const int key = read_key();
    if (key != KEY_RESIZE) break;
  }
}

}  // namespace platform
