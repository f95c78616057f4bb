// The text console as the run sees it: rows and columns counted from 0 at
// the top left, text written at a place, lines shown one below the other,
// the form of input fields and the wait for a key.
//
// Screen is an interface so that stages run headless in tests (NullScreen)
// and on ncurses in the program (CursesScreen, curses_screen.h). It knows
// nothing of tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace platform {

// An input field bound to a program variable.
struct FormField {
  int row = 0;
  int col = 0;
  int width = 1;
  bool numeric = false;  // 10 wide, whole numbers, right-aligned on leaving
  Value* variable = nullptr;
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // Blanks the window; the cursor goes to row 0, column 0.
  virtual void clear() = 0;
  // Blanks row `row` from column `col` to the right edge; cursor there.
  virtual void clear_to_end_of_row(int row, int col) = 0;
  // Writes the text at the place; the cursor stands just after it.
  virtual void say(int row, int col, std::string_view text) = 0;
  virtual int cursor_row() const = 0;
  virtual int cursor_col() const = 0;
  // Shows a line of line output: column 0 of the next row, scrolling up when
  // the last row is passed; a long line continues on the following row.
  virtual void show_line(std::string_view text) = 0;
  // Reads the form over the fields in one go; assigns each field's value to
  // its variable when the user leaves the field.
  virtual void read_form(std::vector<FormField>& fields) = 0;
  // Writes a line break and the prompt, then waits for one key press.
  virtual void wait_key(std::string_view prompt) = 0;
};

// A screen that shows nothing: forms keep every value, waits return at once.
// It keeps the lines shown, for tests.
class NullScreen : public Screen {
 public:
  int rows() const override { return 25; }
  int cols() const override { return 80; }
  void clear() override { ++clears; }
  void clear_to_end_of_row(int, int) override {}
  void say(int, int, std::string_view) override {}
  int cursor_row() const override { return 0; }
  int cursor_col() const override { return 0; }
  void show_line(std::string_view text) override { lines.emplace_back(text); }
  void read_form(std::vector<FormField>&) override {}
  void wait_key(std::string_view) override { ++waits; }

  int clears = 0;
  int waits = 0;
  std::vector<std::string> lines;
};

}  // namespace platform
