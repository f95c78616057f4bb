// Run-time errors and the way they reach the user.
//
// The layer raises an error with `raise_error`; the installed ErrorHandler
// (the error box on the console, or a recorder in tests) shows it. When the
// user chooses "Ignore" and confirms, raise_error returns and the caller goes
// on with its fallback. "Abort" throws RunAborted{2}; errors nested more than
// five deep throw RunAborted{3}. The main program catches RunAborted, closes
// the tables, restores the console and ends with that status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ErrorKind { kRuntime, kIO, kWarning };

struct ErrorReport {
  ErrorKind kind = ErrorKind::kRuntime;
  int code = 0;
  std::string description;
  std::string procedure;  // filled in by raise_error from the current place
  std::string place;
};

// Thrown to end the run with an exit status (2: Abort, 3: too deep).
struct RunAborted {
  int status;
};

class ErrorHandler {
 public:
  virtual ~ErrorHandler() = default;
  // Shows the error. Returns when the user goes on; throws RunAborted to end.
  virtual void handle(const ErrorReport& report) = 0;
};

// Installs the handler used from now on (nullptr: the default, which records
// the report in `last_error()` and goes on).
void set_error_handler(ErrorHandler* handler);

// Shows an error through the handler; returns only when the user goes on.
void raise_error(ErrorKind kind, int code, std::string description);

// The last report raised (for tests and the default handler).
const ErrorReport& last_error();

// The errors a handler passed over since the count was last taken: the
// handler returned, as it does when the user chose "Ignore". Errors raised
// with no handler installed (files closed after an abort) are not among them.
struct IgnoredErrors {
  int count = 0;
  ErrorReport first;  // the first of them, when count > 0
};
// The errors passed over since the last call; the count starts again at 0.
IgnoredErrors take_ignored_errors();

// Names the procedure and place that errors raised meanwhile report.
class ScopedPlace {
 public:
  ScopedPlace(std::string_view procedure, std::string_view place);
  ~ScopedPlace();
  ScopedPlace(const ScopedPlace&) = delete;
  ScopedPlace& operator=(const ScopedPlace&) = delete;

 private:
  std::string saved_procedure_;
  std::string saved_place_;
};

// A handler for tests: records every report and goes on.
class ErrorLog : public ErrorHandler {
 public:
  ErrorLog();
  ~ErrorLog() override;  // restores the handler that was installed before
  void handle(const ErrorReport& report) override { reports.push_back(report); }
  std::vector<ErrorReport> reports;

 private:
  ErrorHandler* previous_;
};

ErrorHandler* current_error_handler();

}  // namespace platform
