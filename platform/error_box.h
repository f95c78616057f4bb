// The error box: the ErrorHandler of the program, drawn over the console.
//
// The box names the kind and number of the error, the procedure and the
// place where it was raised, and the description, one line for each part
// between ";". Its two choices are "Abort" (throws RunAborted{2}) and
// "Ignore", which asks for a confirmation; once confirmed, the box goes and
// the screen beneath it shows again exactly as before, and the caller goes on
// with its fallback. Nothing the box shows reaches the screen's own text.
//
// An ErrorBox installs itself as the error handler while it lives and puts
// back the handler that was installed before. The screen must be open for as
// long as the box is installed.
#pragma once

#include <string>
#include <vector>

#include "platform/curses_screen.h"
#include "platform/error.h"

namespace platform {

class ErrorBox : public ErrorHandler {
 public:
  explicit ErrorBox(CursesScreen& screen);
  ~ErrorBox() override;
  ErrorBox(const ErrorBox&) = delete;
  ErrorBox& operator=(const ErrorBox&) = delete;

  void handle(const ErrorReport& report) override;

  // The lines of the box's body for a report: the title is not among them.
  static std::vector<std::string> body_lines(const ErrorReport& report);
  // "Run-time error 322", "I/O error 101", "Warning 5".
  static std::string title(const ErrorReport& report);
  // The report as the box shows it, on one line for the terminal after the
  // program has ended: "<title>: <description> (<procedure>, <place>)",
  // the parts of the description joined with "; ".
  static std::string one_line(const ErrorReport& report);

 private:
  CursesScreen& screen_;
  ErrorHandler* previous_;
};

}  // namespace platform
