/*
 * Shows an ErrorReport as a box drawn over the curses screen and turns the user's keys into either
 * a plain return (Ignore, once confirmed with Y) or a thrown RunAborted{2}. ErrorBox makes itself
 * the error handler when built. `handle` builds a BoxWindow from `title` and `body_lines`, then
 * loops drawing it and reading keys. The window's destructor deletes it and redraws the screen
 * beneath before `handle` returns or throws. Every curses call here is made under `curses_lock`.
 */
#include "platform/error_box.h"

#include <curses.h>

#include <algorithm>
#include <mutex>

#include "platform/curses_terminal.h"

namespace platform {
namespace {

constexpr int kEsc = 0x1B;
constexpr int kTab = '\t';
constexpr std::string_view kAbortText = " Abort ";
constexpr std::string_view kIgnoreText = " Ignore ";
constexpr std::string_view kConfirm = "Ignore the error and go on? (Y/N)";
// Blanks between the frame and the text, on each side.
constexpr int kMargin = 2;

// Abort is where the selection starts, so a bare Enter aborts.
enum class Choice { kAbort, kIgnore };

// Control bytes would move the terminal's cursor; they show as '?'.
void show_controls(std::string& text) {
  for (char& c : text) {
    // Only bytes below 0x20 and DEL are replaced; bytes from 0x80 up pass unchanged.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
}

bool is_enter(int key) {
  return key == '\r' || key == '\n' || key == KEY_ENTER;
}

// The box window, removed again when it goes out of scope; the screen
// beneath is then drawn as it was.
class BoxWindow {
 public:
  BoxWindow(CursesScreen& screen, const std::string& title,
            const std::vector<std::string>& body)
      : screen_(screen), title_(title), body_(body) {
    const std::lock_guard<std::recursive_mutex> hold(curses_lock());
    // The widest of the title with its two framing blanks, the confirmation question and each body
    // line; with both margins and both frame columns, a widest line of 40 gives a width of 46,
    // capped at the screen's width.
    int widest = static_cast<int>(std::max(title.size() + 2, kConfirm.size()));
    for (const std::string& line : body) {
      widest = std::max(widest, static_cast<int>(line.size()));
    }
    width_ = std::min(widest + 2 * kMargin + 2, screen.cols());
    // Frame, the body, a blank row, the choices, frame.
    height_ = std::min(static_cast<int>(body.size()) + 4, screen.rows());
    const int top = std::max((screen.rows() - height_) / 2, 0);
    const int left = std::max((screen.cols() - width_) / 2, 0);
    window_ = newwin(height_, width_, top, left);
    if (window_ != nullptr) {
      keypad(window_, TRUE);
      wbkgd(window_, static_cast<chtype>(' ') |
                         static_cast<chtype>(screen.field_attribute()));
    }
    // Keeps what `set_cursor` returns so the destructor can put the cursor mode back; ERR means
    // there is nothing to restore.
    saved_cursor_ = set_cursor(0);
  }

  ~BoxWindow() {
    const std::lock_guard<std::recursive_mutex> hold(curses_lock());
    if (window_ != nullptr) delwin(window_);
    if (saved_cursor_ != ERR) set_cursor(saved_cursor_);
    // Marks all of stdscr as changed, so the refresh redraws the cells the box covered.
    touchwin(stdscr);
    screen_.refresh();
  }

  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  bool ok() const { return window_ != nullptr; }

  // Draws the box with the choices, or with the confirmation question.
  void draw(Choice selected, bool confirming) {
    const std::lock_guard<std::recursive_mutex> hold(curses_lock());
    werase(window_);
    box(window_, 0, 0);
    put(0, (width_ - static_cast<int>(title_.size()) - 2) / 2,
        " " + title_ + " ", A_BOLD);
    int row = 1;
    for (const std::string& line : body_) {
      // Body lines stop before the bottom frame; the choices are drawn after them and overwrite
      // any body line on their row.
      if (row >= height_ - 1) break;
      put(row++, 1 + kMargin, line, A_NORMAL);
    }
    const int choices_row = height_ - 2;
    if (confirming) {
      put(choices_row, (width_ - static_cast<int>(kConfirm.size())) / 2,
          kConfirm, A_BOLD);
    } else {
      // " Abort " (7) plus " Ignore " (8) plus a gap of 4 gives 19 columns, centred in the box.
      const int total =
          static_cast<int>(kAbortText.size() + kIgnoreText.size()) + 4;
      const int col = (width_ - total) / 2;
      put(choices_row, col, kAbortText,
          selected == Choice::kAbort ? A_REVERSE : A_NORMAL);
      put(choices_row, col + static_cast<int>(kAbortText.size()) + 4,
          kIgnoreText, selected == Choice::kIgnore ? A_REVERSE : A_NORMAL);
    }
    wnoutrefresh(window_);
    update_terminal();
  }

  int read_key() { return screen_.read_key(window_); }

 private:
  void put(int row, int col, std::string_view text, attr_t attribute) {
    // Text starts no further left than column 1 and is cut before column width_-1, so neither side
    // of the frame is overwritten.
    col = std::max(col, 1);
    const int room = width_ - 1 - col;
    if (row < 0 || row >= height_ || room <= 0) return;
    const int n = std::min(static_cast<int>(text.size()), room);
    wattron(window_, attribute);
    mvwaddnstr(window_, row, col, text.data(), n);
    wattroff(window_, attribute);
  }

  CursesScreen& screen_;
  std::string title_;
  std::vector<std::string> body_;
  WINDOW* window_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int saved_cursor_ = ERR;
};

}  // namespace

ErrorBox::ErrorBox(CursesScreen& screen)
    : screen_(screen), previous_(current_error_handler()) {
  set_error_handler(this);
}

ErrorBox::~ErrorBox() {
  // Resets only when still current, so a handler installed after this box is not undone.
  if (current_error_handler() == this) set_error_handler(previous_);
}

std::string ErrorBox::title(const ErrorReport& report) {
  std::string kind;
  switch (report.kind) {
    case ErrorKind::kRuntime:
      kind = "Run-time error";
      break;
    case ErrorKind::kIO:
      kind = "I/O error";
      break;
    case ErrorKind::kWarning:
      kind = "Warning";
      break;
  }
  return kind + " " + std::to_string(report.code);
}

std::vector<std::string> ErrorBox::body_lines(const ErrorReport& report) {
  std::vector<std::string> lines;
  lines.push_back("Procedure: " + report.procedure);
  lines.push_back("Place:     " + report.place);
  lines.emplace_back();
  size_t start = 0;
  while (true) {
    // Each part between ';' becomes one line, with its leading blanks dropped: "Write error;file
    // 'x'" gives two lines. A trailing ';' gives an empty last line.
    const size_t end = report.description.find(';', start);
    std::string part = report.description.substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    show_controls(part);
    const size_t first = part.find_first_not_of(' ');
    lines.push_back(first == std::string::npos ? "" : part.substr(first));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string ErrorBox::one_line(const ErrorReport& report) {
  const std::vector<std::string> body = body_lines(report);
  // The body's lines: the procedure, the place, a blank, the description.
  constexpr size_t kDescription = 3;
  // For example "I/O error 104: Write error; file 'core.dbf' (procedure, place)".
  std::string line = title(report) + ":";
  for (size_t i = kDescription; i < body.size(); ++i) {
    line += (i == kDescription ? " " : "; ") + body[i];
  }
  line += " (" + report.procedure + ", " + report.place + ")";
  show_controls(line);
  return line;
}

void ErrorBox::handle(const ErrorReport& report) {
  // With the screen closed no box can be shown, so the run ends at once.
  if (!screen_.is_open()) throw RunAborted{2};
  Choice selected = Choice::kAbort;
  bool confirming = false;
  bool abort = false;
  {
    BoxWindow box(screen_, title(report), body_lines(report));
    if (!box.ok()) throw RunAborted{2};
    while (true) {
      box.draw(selected, confirming);
      const int key = box.read_key();
      if (key == -1) {
        // The screen has gone: the run cannot go on.
        abort = true;
        break;
      }
      if (confirming) {
        // While confirming, only Y ends the box as Ignore. N or Esc goes back to the choices with
        // Ignore still selected; any other key is passed over.
        if (key == 'y' || key == 'Y') break;
        if (key == 'n' || key == 'N' || key == kEsc) confirming = false;
        continue;
      }
      // With two choices, any arrow key, Tab or Back-Tab toggles between them.
      if (key == KEY_LEFT || key == KEY_RIGHT || key == KEY_UP ||
          key == KEY_DOWN || key == kTab || key == KEY_BTAB) {
        selected =
            selected == Choice::kAbort ? Choice::kIgnore : Choice::kAbort;
      } else if (key == 'a' || key == 'A' ||
                 (is_enter(key) && selected == Choice::kAbort)) {
        abort = true;
        break;
      } else if (key == 'i' || key == 'I' ||
                 (is_enter(key) && selected == Choice::kIgnore)) {
        selected = Choice::kIgnore;
        confirming = true;
      }
    }
  }
  // Thrown after the block, so the box is already gone and the screen redrawn.
  if (abort) throw RunAborted{2};
}

}  // namespace platform
