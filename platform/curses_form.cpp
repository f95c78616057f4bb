// The form of input fields on the curses screen: `CursesScreen::read_form`,
// the editor of the parameters that a run asks for.
//
// The caller owns the fields and the variables they are bound to; the form
// draws every field in the field attribute and edits one at a time, on a
// copy of its text. A field's variable is assigned only when the cursor
// leaves that field (Enter, Up, Down, Tab, Shift-Tab, Ctrl-Home, a field
// typed full) or when the form ends keeping it (PgUp, PgDn, Ctrl-W,
// Ctrl-End); Esc ends the form and leaves the variable of the field in focus
// as it was. The first key typed into a numeric field replaces the value
// shown. Keys come through `read_key`, so that a stop and `fg`, or a terminal
// whose input has ended, act here as at every other wait for a key; a screen
// that is not open reads no key, and the form then assigns nothing.
#include <curses.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/curses_screen.h"
#include "platform/value.h"

namespace platform {
namespace {

// The control keys of the form, as the terminal sends them.
constexpr int kCtrlU = 0x15;
constexpr int kCtrlW = 0x17;
constexpr int kEsc = 0x1B;
constexpr int kTab = '\t';
constexpr int kBackspaceAscii = 0x08;
constexpr int kDelAscii = 0x7F;

// The text of a field as it shows: a number right-aligned at the field's
// width without decimals, a text cut or padded to the width.
std::string field_text(const FormField& field) {
  const int width = std::max(field.width, 1);
  if (field.numeric) {
    const Number n = field.variable != nullptr && field.variable->is_number()
                         ? field.variable->number()
                         : Number::integer(0);
    std::string text = str(n, width);
    text.resize(static_cast<size_t>(width), ' ');
    return text;
  }
  std::string text = field.variable != nullptr ? field.variable->text() : "";
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

// A numeric field takes digits, signs and blanks; a text field takes every
// printable byte.
bool accepts(const FormField& field, int key) {
  if (key < 0 || key > 0xFF) return false;
  if (field.numeric) {
    return (key >= '0' && key <= '9') || key == '+' || key == '-' || key == ' ';
  }
  return (key >= 0x20 && key < 0x7F) || key >= 0x80;
}

// Assigns the field's text to its variable; returns the text to show now.
std::string assign(const FormField& field, const std::string& text) {
  if (field.variable == nullptr) return text;
  if (field.numeric) {
    *field.variable = Value(val(text));
    return field_text(field);
  }
  *field.variable = Value(text);
  return text;
}

}  // namespace

void CursesScreen::read_form(std::vector<FormField>& fields) {
  if (fields.empty()) return;
  const int attribute = field_attribute();
  for (const FormField& field : fields) {
    put_text(field.row, field.col, field_text(field), attribute);
  }

  const size_t last = fields.size() - 1;
  size_t current = 0;
  bool insert = false;
  std::string text;    // the field in focus as it shows
  std::string entry;   // its text when the cursor entered it
  int pos = 0;         // the cursor within the field
  bool fresh = false;  // a numeric field not yet typed into

  auto enter = [&](size_t index) {
    current = index;
    entry = field_text(fields[current]);
    text = entry;
    pos = 0;
    fresh = fields[current].numeric;
  };
  auto draw = [&] {
    const FormField& field = fields[current];
    put_text(field.row, field.col, text, attribute);
    cursor_row_ = field.row;
    cursor_col_ = field.col + pos;
  };
  // Assigns the field in focus and shows its value as assigned.
  auto leave = [&] {
    text = assign(fields[current], text);
    draw();
  };

  enter(0);
  while (true) {
    draw();
    const int key = read_key();
    const int width = static_cast<int>(text.size());
    const FormField& field = fields[current];
    if (key == -1 || key == kEsc) {
      // The field in focus goes back to its value on entry, unassigned.
      text = entry;
      draw();
      break;
    }
    if (key == '\r' || key == '\n' || key == KEY_ENTER) {
      leave();
      if (current == last) break;
      enter(current + 1);
    } else if (key == KEY_DOWN || key == kTab) {
      if (current == last) continue;
      leave();
      enter(current + 1);
    } else if (key == KEY_UP || key == KEY_BTAB) {
      if (current == 0) continue;
      leave();
      enter(current - 1);
    } else if (key == kKeyCtrlHome) {
      leave();
      enter(0);
    } else if (key == KEY_PPAGE || key == KEY_NPAGE || key == kCtrlW ||
               key == kKeyCtrlEnd) {
      leave();
      break;
    } else if (key == kCtrlU) {
      text = entry;
      pos = 0;
      fresh = field.numeric;
    } else if (key == KEY_IC) {
      insert = !insert;
    } else if (key == KEY_LEFT) {
      pos = std::max(pos - 1, 0);
      fresh = false;
    } else if (key == KEY_RIGHT) {
      pos = std::min(pos + 1, width - 1);
      fresh = false;
    } else if (key == KEY_HOME) {
      pos = 0;
      fresh = false;
    } else if (key == KEY_END) {
      const size_t end = text.find_last_not_of(' ');
      pos = end == std::string::npos
                ? 0
                : std::min(static_cast<int>(end) + 1, width - 1);
      fresh = false;
    } else if (key == KEY_BACKSPACE || key == kDelAscii ||
               key == kBackspaceAscii) {
      if (pos > 0) {
        --pos;
        text.erase(static_cast<size_t>(pos), 1);
        text.push_back(' ');
      }
      fresh = false;
    } else if (key == KEY_DC) {
      text.erase(static_cast<size_t>(pos), 1);
      text.push_back(' ');
      fresh = false;
    } else if (accepts(field, key)) {
      if (fresh) text.assign(text.size(), ' ');
      fresh = false;
      const char c = static_cast<char>(key);
      if (insert) {
        text.insert(static_cast<size_t>(pos), 1, c);
        text.resize(static_cast<size_t>(width));
      } else {
        text[static_cast<size_t>(pos)] = c;
      }
      if (pos + 1 < width) {
        ++pos;
      } else {
        // The field is full: on to the next field, or the end of the form.
        leave();
        if (current == last) break;
        enter(current + 1);
      }
    }
    // Function keys, a resized window and characters the field does not
    // take change nothing.
  }
  refresh();
}

}  // namespace platform
