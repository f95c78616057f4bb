// The room a run needs for open files, made before the run starts: a run
// that could not open a file it needs would stop in the middle, after it had
// replaced earlier outputs, so a process whose limit on open files is too low
// for a whole run is found at the start instead, before any file is touched.
//
// The limit (RLIMIT_NOFILE) bounds the numbers of the descriptors a process
// may open, and a new descriptor takes the lowest free number: the room is
// the count of free numbers below the limit. The descriptors the process
// inherited (standard input, output and error, and any others its parent
// left open) take their numbers first.
#pragma once

#include <functional>

namespace platform {

// The most descriptors a run holds open at once besides those it inherited,
// found by tracing runs of the example set and of the reference inputs, with
// and without "geo.dbf" and at 10^5 items: 2 + 2 + 6 = 10.
//   2  the hold on the folder (folder_lock.h): its lock on the folder and
//      its socket, for the whole run;
//   2  the pipe that wakes the console's watcher to draw the screen again
//      after the program is continued (curses_terminal.h), for the whole
//      run;
//   6  the most files of one stage at once, reached twice: by the map of
//      residuals (ucities.dbf, core.dbf, top.dbf and lines.dbf open,
//      temp.txt being written, desc.idx being made) and by the top set
//      (ucities.dbf, core.dbf, temp.dbf and cs1.dbf open, top.dbf being
//      made, and the count of processors that the standard library reads
//      from a file when a sort starts its threads).
// The console's terminal description and the locale's files are read and
// closed before the first table opens; the threads of a sort share the
// process's descriptors and open none of their own.
inline constexpr int kMostFilesOpen = 2 + 2 + 6;

// The lowest limit on descriptor numbers under which `more` descriptors can
// still be opened, when `is_open(fd)` tells which numbers are taken: the
// number just above the `more`-th free one. `more` is at least 1.
int files_limit_needed(int more, const std::function<bool(int)>& is_open);

// Whether the process may open kMostFilesOpen descriptors besides those it
// holds now, after raising its soft limit to the number needed when that is
// lower (up to the hard limit, which only a privileged process may raise).
// `needed` is that number of the limit; when there is not enough room,
// `allowed` is the hard limit, below `needed`.
struct FileRoom {
  bool enough;
  int needed;
  int allowed;
};
FileRoom make_room_for_files();

}  // namespace platform
