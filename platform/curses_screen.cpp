// The screen of CursesScreen: taking the terminal over and giving it back
// (also from a signal handler), writing text and lines, and reading keys.
// The form of input fields is in curses_form.cpp.
#include "platform/curses_screen.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/end_line.h"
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

// What a signal handler needs to give the terminal back, kept while a
// screen is open: the modes from before it and the bytes that end the
// full-screen mode (plain attributes, the cursor to the last row, the cursor
// shown, keypad off, the alternate screen left).
struct SavedTerminal {
  volatile sig_atomic_t taken = 0;
  int fd = -1;
  termios modes{};
  char leave[512] = {};
  size_t leave_size = 0;
};
SavedTerminal g_saved;

void add_leave_bytes(const char* capability) {
  if (capability == nullptr || capability == reinterpret_cast<char*>(-1)) {
    return;
  }
  const size_t n = std::strlen(capability);
  if (n > sizeof g_saved.leave - g_saved.leave_size) return;
  std::memcpy(g_saved.leave + g_saved.leave_size, capability, n);
  g_saved.leave_size += n;
}

// Reads the terminal's strings for the way out; call with the screen's
// terminal current, before the screen changes the modes.
void save_terminal(int fd, const termios& modes) {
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
  g_saved.taken = 1;
}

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

// Whether the terminal's input has hung up or failed, so that no key can
// come from it any more.
bool input_ended() {
  pollfd input{fileno(stdin), POLLIN, 0};
  return ::poll(&input, 1, 0) == 1 &&
         (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// After a stop and `fg`: the terminal was given back for the stop behind
// curses' back (end_signals.h). Leaving it once more through curses makes
// the next refresh take it again, in the program's modes, and draw the
// whole screen anew. True when it left.
bool leave_if_continued() {
  if (!was_continued()) return false;
  endwin();
  return true;
}

}  // namespace

CursesScreen::~CursesScreen() { close(); }

bool CursesScreen::open() {
  if (open_) return true;
  const int fd = fileno(stdout);
  termios modes{};
  const bool have_modes = ::tcgetattr(fd, &modes) == 0;
  g_terminal = newterm(nullptr, stdout, stdin);
  if (g_terminal == nullptr) return false;
  set_term(g_terminal);
  open_ = true;
  if (have_modes) save_terminal(fd, modes);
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
  curs_set(1);
  clear();
  return true;
}

void CursesScreen::close() {
  if (!open_) return;
  refresh();
  endwin();
  g_saved.taken = 0;
  delscreen(g_terminal);
  g_terminal = nullptr;
  open_ = false;
  std::fflush(stdout);
}

void CursesScreen::restore_from_signal() {
  if (g_saved.taken == 0) return;
  const int saved_errno = errno;
  write_fully(g_saved.fd, g_saved.leave, g_saved.leave_size);
  while (::tcsetattr(g_saved.fd, TCSANOW, &g_saved.modes) != 0 &&
         errno == EINTR) {
  }
  errno = saved_errno;
}

int CursesScreen::rows() const { return open_ ? LINES : 25; }

int CursesScreen::cols() const { return open_ ? COLS : 80; }

int CursesScreen::field_attribute() const {
  return colours_ ? static_cast<int>(COLOR_PAIR(kFieldPair)) : A_REVERSE;
}

void CursesScreen::pause(int milliseconds) {
  refresh();
  napms(milliseconds);
}

void CursesScreen::pause_for_key(int milliseconds) {
  if (!open_) return;
  refresh();
  wtimeout(stdscr, milliseconds);
  const int key = wgetch(stdscr);
  wtimeout(stdscr, -1);
  // No key, at the end of the time or on a terminal that has gone.
  if (key == ERR && input_ended()) end_as_at_hangup();
}

void CursesScreen::refresh() {
  if (!open_) return;
  leave_if_continued();
  const int row = std::clamp(cursor_row_, 0, rows() - 1);
  const int col = std::clamp(cursor_col_, 0, cols() - 1);
  wmove(stdscr, row, col);
  wrefresh(stdscr);
  g_last_refresh = std::chrono::steady_clock::now();
}

void CursesScreen::put_text(int row, int col, std::string_view text,
                            int attribute) {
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

int CursesScreen::next_key(WINDOW* window) {
  while (true) {
    if (window == stdscr) {
      refresh();
    } else if (leave_if_continued()) {
      wrefresh(window);
    }
    errno = 0;
    const int key = wgetch(window);
    if (key != ERR) return key;
    // A signal that broke into the wait (a stop and `fg`) leaves the
    // terminal as it was; anything else means no key can come.
    if (errno != EINTR || input_ended()) end_as_at_hangup();
    // curses keeps the failed read as a key of its own until its input is
    // flushed (as it does itself when continued after a stop).
    flushinp();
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
