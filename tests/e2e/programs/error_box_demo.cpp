// A small program for the end-to-end tests of the error box: it fills the
// screen with a known pattern, raises a run-time error, and after "Ignore"
// shows the fallback it goes on with and waits for a key. With the argument
// "nested" every box raises a further error, deeper and deeper.
//
// It ends like the program does: 0 when it goes through, the status of
// RunAborted otherwise, with the error that ended it as the end line.
#include <string>
#include <string_view>

#include "platform/curses_screen.h"
#include "platform/end_line.h"
#include "platform/error.h"
#include "platform/error_box.h"

namespace {

// Raises another error from inside each one it is shown.
class NestingHandler : public platform::ErrorHandler {
 public:
  explicit NestingHandler(platform::ErrorHandler& box) : box_(box) {}
  void handle(const platform::ErrorReport& report) override {
    platform::raise_error(platform::ErrorKind::kRuntime, report.code + 1,
                          "nested error");
    box_.handle(report);
  }

 private:
  platform::ErrorHandler& box_;
};

// Row r of the pattern: its number, then letters to the right edge.
std::string pattern_row(int row, int cols) {
  std::string text = "row " + std::to_string(row) + " ";
  while (static_cast<int>(text.size()) < cols) {
    text.push_back(static_cast<char>('a' + (text.size() + row) % 26));
  }
  return text.substr(0, static_cast<size_t>(cols));
}

}  // namespace

int main(int argc, char** argv) {
  const bool nested = argc > 1 && std::string_view(argv[1]) == "nested";
  platform::CursesScreen screen;
  if (!screen.open()) return 1;
  platform::ErrorBox box(screen);
  NestingHandler nesting(box);
  if (nested) platform::set_error_handler(&nesting);
  int status = 0;
  try {
    platform::ScopedPlace place("DEMO", "before the fallback");
    const int rows = screen.rows();
    // The pattern leaves the last three rows for the fallback and the wait.
    for (int row = 0; row + 3 < rows; ++row) {
      screen.say(row, 0, pattern_row(row, screen.cols()));
    }
    platform::raise_error(platform::ErrorKind::kRuntime, 322,
                          "No database opened;in work area 1");
    screen.show_line("fallback 0");
    screen.wait_key("Press any key to continue ... ");
  } catch (const platform::RunAborted& aborted) {
    status = aborted.status;
  }
  screen.close();
  if (status != 0) {
    platform::write_end_line(
        platform::ErrorBox::one_line(platform::last_error()));
  }
  return status;
}
