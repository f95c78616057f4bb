// How the process ends on a signal: the console given back first, then the
// end the signal calls for.
//
// SIGTERM, SIGINT and SIGHUP give the console back and then end the process
// by that same signal (its default action), so that the shell reports it as
// such. SIGBUS on a page of a table the run has mapped (the file was cut
// short while the run read it) gives the console back, names the file in the
// end line (end_line.h) and ends with status 2; a SIGBUS anywhere else gives
// the console back and ends by the signal. Nothing is written to a table
// from a handler: the run keeps no mark in its input files that would need
// undoing.
#pragma once

namespace platform {

// The exit status after a file was cut short under the run: that of a run
// abandoned at the error box.
inline constexpr int kFileCutShortStatus = 2;

// Ends the process as a SIGBUS on a page of the file `name` does: the
// console given back, the end line naming the file, status 2. For the table
// layer when it finds a file it holds shorter than it made it. Safe on any
// thread; the first end of the process wins.
[[noreturn]] void end_file_cut_short(const char* name);

// Installs the handlers. `restore_console` must be async-signal-safe (it
// runs inside a handler, on any thread) and may be called more than once.
// Install after the console is set up: curses puts its own handlers in
// place as it starts, and these must replace them.
void install_end_signals(void (*restore_console)());

}  // namespace platform
