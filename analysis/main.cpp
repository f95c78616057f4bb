// The program's start-up: the hold on the folder, the console, the size
// check, the error box, the run, and the exit status.
//
//   0  the run ended (also after the question about "geo.dbf")
//   2  the user chose "Abort" in the error box
//   3  errors nested more than five deep
//   4  another run was using this folder; no file was touched
//   5  the console window was smaller than 56 columns by 15 rows
#include <clocale>
#include <csignal>
#include <cstdio>

#include "analysis/run.h"
#include "analysis/stages.h"
#include "platform/curses_screen.h"
#include "platform/error.h"
#include "platform/error_box.h"
#include "platform/folder_lock.h"

namespace {

constexpr int kMinCols = 56;
constexpr int kMinRows = 15;
constexpr int kNoticeMs = 3000;
constexpr int kFolderInUseStatus = 4;
constexpr int kTooSmallStatus = 5;
// Not one of the run's statuses: there is no console to run in at all.
constexpr int kNoConsoleStatus = 1;

// Closes the files after an abort and leaves the user's tables unmarked.
// Errors met meanwhile have no box to go to any more; they are recorded and
// passed over.
void close_after_abort(analysis::Run& run) {
  platform::set_error_handler(nullptr);
  try {
    analysis::end_after_abort(run);
  } catch (const platform::RunAborted&) {
  }
}

}  // namespace

int main() {
  // A file that reaches the size limit of the process fails its write, which
  // the error box reports, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_CTYPE, "");
  // Held from here until the process ends, whichever way it ends.
  platform::FolderLock folder;
  const bool folder_is_ours = folder.take();
  platform::CursesScreen screen;
  if (!screen.open()) {
    std::fputs("cartavel: no text console to run in\n", stderr);
    return kNoConsoleStatus;
  }
  if (screen.cols() < kMinCols || screen.rows() < kMinRows) {
    screen.say(0, 0, "The window is too small:");
    screen.say(1, 0, "cartavel needs 56 columns by 15 rows.");
    screen.pause(kNoticeMs);
    screen.close();
    return kTooSmallStatus;
  }
  if (!folder_is_ours) {
    screen.say(0, 0, "Another run is using this folder.");
    screen.pause_for_key(kNoticeMs);
    screen.close();
    return kFolderInUseStatus;
  }

  platform::ErrorBox box(screen);
  analysis::Run run(screen);
  int status = 0;
  try {
    analysis::cartavel(run);
  } catch (const platform::RunAborted& aborted) {
    close_after_abort(run);
    status = aborted.status;
  }
  screen.close();
  return status;
}
