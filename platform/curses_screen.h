// The text console on ncurses: the Screen of the program.
//
// One CursesScreen exists per process; it takes over the terminal when it is
// opened and gives it back in `close()` (or its destructor). Texts are written
// in the standard colour, light grey on black; input fields are drawn black on
// light grey. Keys are read raw (no echo, keypad decoding on, a short Esc
// delay so that Esc alone acts at once), but for the keys the terminal turns
// into signals: Ctrl-C, Ctrl-\ and Ctrl-Z do what end_signals.h says, once
// its handlers are installed, which is to be done before `open`.
//
// No key comes from a terminal whose input has ended (it hung up, a read
// fails, its input is at its end): every wait for a key then ends the
// process as a hang-up does (end_signals.h), wherever the program waits.
// After a stop (Ctrl-Z) and `fg`, the screen takes the terminal again and
// is drawn anew at once, wherever the program is (curses_terminal.h).
//
// The form of input fields (`read_form`) is defined in curses_form.cpp, the
// rest in curses_screen.cpp. The form and the error box (error_box.h), which
// draws over this screen, read keys through `read_key`, so that all share the
// decoding of special keys.
//
// While the screen is open, `restore_from_signal` gives the terminal back
// from inside a signal handler: the terminal modes saved before the screen
// took over and the terminal's own strings that leave the full-screen mode,
// both kept aside by `open`. Every use of curses, here and in the error box,
// holds curses_lock() (curses_terminal.h); a wait for a key holds it only
// while it looks for a key that has come.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

// curses' window, named here without <curses.h>, whose macros would take
// names such as `clear` and `refresh`.
typedef struct _win_st WINDOW;

namespace platform {

class CursesScreen : public Screen {
 public:
  // Colour pairs set up by `open`.
  static constexpr short kStandardPair = 1;
  static constexpr short kFieldPair = 2;

  // Key codes that `read_key` returns besides ncurses' own KEY_* codes.
  static constexpr int kKeyCtrlHome = 0x1000;
  static constexpr int kKeyCtrlEnd = 0x1001;

  CursesScreen() = default;
  ~CursesScreen() override;
  CursesScreen(const CursesScreen&) = delete;
  CursesScreen& operator=(const CursesScreen&) = delete;

  // Takes over the terminal of standard input and output. Returns false when
  // there is no usable terminal; the screen is then not open.
  bool open();
  // Gives the terminal back as it was; the last screen stays where the
  // terminal keeps it. Safe to call more than once.
  void close();
  bool is_open() const { return open_; }
  // Gives the terminal of the open screen back with async-signal-safe calls
  // only (write and tcsetattr); nothing when no screen is open or the
  // terminal is given back already. For a handler of a stop or an end.
  static void restore_from_signal();
  // Has the open screen take the terminal again and draw itself anew, soon
  // and from another thread; async-signal-safe. For a handler once the
  // process is continued after a stop.
  static void resume_from_signal();

  int rows() const override;
  int cols() const override;
  void clear() override;
  void clear_to_end_of_row(int row, int col) override;
  void say(int row, int col, std::string_view text) override;
  int cursor_row() const override { return cursor_row_; }
  int cursor_col() const override { return cursor_col_; }
  void show_line(std::string_view text) override;
  void read_form(std::vector<FormField>& fields) override;
  void wait_key(std::string_view prompt) override;

  // Shows the screen as written so far and puts the terminal cursor at the
  // screen's cursor.
  void refresh();
  // Shows the screen and waits `milliseconds` without reading a key.
  void pause(int milliseconds);
  // Shows the screen and waits for a key, at most `milliseconds`.
  void pause_for_key(int milliseconds);
  // Waits for one key and returns it: a byte (0-255), a KEY_* code, or one
  // of the kKey* codes above; -1 when the screen is not open.
  int read_key();
  // The same through `window`, one of curses' windows drawn over the screen
  // (a box): curses shows that window and decodes keys with its settings.
  int read_key(WINDOW* window);
  // The attribute of input fields (colour pair, or reverse video on a
  // terminal without colours).
  int field_attribute() const;

 private:
  // Moves the cursor to column 0 of the next row, scrolling up one row when
  // the last row is passed.
  void new_line();
  // Writes text from the cursor on, continuing on the next rows at the right
  // edge (scrolling as needed); the cursor stands after the text.
  void write_wrapped(std::string_view text);
  void put_text(int row, int col, std::string_view text, int attribute);
  void scroll_up();
  // The wait for a key of both read_key.
  int next_key(WINDOW* window);
  // Waits for a key through `window`, at most `milliseconds` (-1: for as
  // long as it takes); ERR when the time is up. A terminal whose input has
  // ended ends the process as a hang-up does.
  int wait_for_key(WINDOW* window, int milliseconds);

  bool open_ = false;
  bool colours_ = false;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
};

}  // namespace platform
