// The program's start-up: the checks of the terminal and of the files that
// may be opened, the hold on the folder, the console, the size check, the
// error box, the run, and the exit status.
//
//   0  the run ended (also after the question about "geo.dbf")
//   1  there was nothing to run in: standard input or output was not a
//      terminal, too few files could be opened (open_files.h), or the
//      console could not be opened; no file was touched
//   2  the user chose "Abort" in the error box, the run had no memory left
//      for its work, or a table was cut short while the run read it
//   3  errors nested more than five deep
//   4  another run was using this folder, or the folder could not be held;
//      no file was touched
//   5  the console window was smaller than 56 columns by 15 rows
//   6  the run reached its end after the user had chosen "Ignore" at one or
//      more errors: its results cannot be trusted
//
// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the process by that signal once
// the console is given back, and so does the end of the terminal's input, as
// SIGHUP; SIGTSTP stops it until it is continued (end_signals.h). Every end
// but a complete run leaves one line on standard error, after the console is
// gone (end_line.h).
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <csignal>
#include <new>
#include <string>
#include <string_view>

#include "analysis/run.h"
#include "analysis/stages.h"
#include "platform/curses_screen.h"
#include "platform/end_line.h"
#include "platform/end_signals.h"
#include "platform/error.h"
#include "platform/error_box.h"
#include "platform/error_codes.h"
#include "platform/folder_lock.h"
#include "platform/open_files.h"

namespace {

constexpr int kMinCols = 56;
constexpr int kMinRows = 15;
constexpr int kNoticeMs = 3000;
constexpr int kFolderInUseStatus = 4;
constexpr int kTooSmallStatus = 5;
// Not one of the run's statuses: there is nothing to run in at all.
constexpr int kNoConsoleStatus = 1;

constexpr const char* kInUseText = "Another run is using this folder.";
constexpr const char* kNotHeldText = "This folder cannot be held for the run.";
constexpr const char* kTooSmallText = "The window is too small:";
constexpr const char* kTooSmallNeedText =
    "cartavel needs 56 columns by 15 rows.";

// The console's keys come from standard input and its screen goes to
// standard output: says which of the two is not a terminal, or nullptr when
// both are.
const char* missing_terminal() {
  const bool keys = ::isatty(STDIN_FILENO) == 1;
  const bool screen = ::isatty(STDOUT_FILENO) == 1;
  if (keys && screen) return nullptr;
  if (keys) return "standard output is not a terminal";
  if (screen) return "standard input is not a terminal";
  return "standard input and standard output are not terminals";
}

// The end line of a run that had no memory left, made without allocating.
void tell_memory_end() {
  char code[16];
  const auto made =
      std::to_chars(code, code + sizeof code, platform::kMemoryErrorCode);
  platform::write_end_line({"Run-time error ",
                            std::string_view(code, made.ptr - code), ": ",
                            platform::kMemoryErrorText});
}

// The end line of a run that ended at an error: the error as the box showed
// it; or of a run that reached its end past ignored errors: how many, and
// the first.
void tell_run_end(const analysis::RunEnd& end) {
  try {
    platform::write_end_line(end.status == analysis::kIgnoredErrorsStatus
                                 ? analysis::ignored_errors_line(end.ignored)
                                 : platform::ErrorBox::one_line(end.error));
  } catch (const std::bad_alloc&) {
    tell_memory_end();
  }
}

// Shows a notice until a key or the time is up, gives the console back, and
// leaves the notice in the terminal as the end line.
int end_with_notice(platform::CursesScreen& screen, int status,
                    const char* first, const char* second = nullptr) {
  screen.say(0, 0, first);
  if (second != nullptr) {
    screen.say(1, 0, second);
    screen.pause(kNoticeMs);
  } else {
    screen.pause_for_key(kNoticeMs);
  }
  screen.close();
  if (second == nullptr) {
    platform::write_end_line(first);
  } else {
    platform::write_end_line({first, " ", second});
  }
  return status;
}

}  // namespace

int main() {
  // Before anything is read or written: a run needs the terminal, and room
  // for every file it holds open at once.
  if (const char* missing = missing_terminal()) {
    platform::write_end_line(missing);
    return kNoConsoleStatus;
  }
  const platform::FileRoom room = platform::make_room_for_files();
  if (!room.enough) {
    platform::write_end_line({"too few files may be opened: a run needs ",
                              std::to_string(room.needed), ", the limit is ",
                              std::to_string(room.allowed), " (ulimit -n)"});
    return kNoConsoleStatus;
  }
  // A file that reaches the size limit of the process fails its write, which
  // the error box reports, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_CTYPE, "");
  // Held from here until the process ends, whichever way it ends.
  platform::FolderLock folder;
  const platform::FolderLock::Result hold = folder.take();
  // Before the screen: curses then leaves Ctrl-Z to these handlers.
  platform::install_end_signals(platform::CursesScreen::restore_from_signal,
                                platform::CursesScreen::resume_from_signal);
  platform::CursesScreen screen;
  if (!screen.open()) {
    platform::write_end_line("no text console to run in");
    return kNoConsoleStatus;
  }
  if (screen.cols() < kMinCols || screen.rows() < kMinRows) {
    return end_with_notice(screen, kTooSmallStatus, kTooSmallText,
                           kTooSmallNeedText);
  }
  if (hold != platform::FolderLock::Result::kTaken) {
    return end_with_notice(screen, kFolderInUseStatus,
                           hold == platform::FolderLock::Result::kInUse
                               ? kInUseText
                               : kNotHeldText);
  }

  platform::ErrorBox box(screen);
  analysis::Run run(screen);
  const analysis::RunEnd end = analysis::run_to_end(run);
  screen.close();
  if (end.out_of_memory) {
    tell_memory_end();
  } else if (end.status != 0) {
    tell_run_end(end);
  }
  return end.status;
}
