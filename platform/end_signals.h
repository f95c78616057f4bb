// How the process ends, or stops for a while, on a signal: the console given
// back first, then what the signal calls for.
//
// SIGTERM, SIGINT, SIGHUP and SIGQUIT (the last three also come from the
// terminal: Ctrl-C, a closed terminal, Ctrl-\) give the console back and then
// end the process by that same signal (its default action), so that the
// shell reports it as such. SIGBUS on a page of a table the run has mapped
// (the file was cut short while the run read it) gives the console back,
// names the file in the end line (end_line.h) and ends with status 2; a
// SIGBUS anywhere else gives the console back and ends by the signal.
//
// The first of these signals decides the end. While its handler runs, the
// others (and SIGTSTP) are blocked on its thread, so that they stay pending
// until the process has ended; a thread that takes one of them later waits
// for that end without doing anything.
//
// SIGTSTP (Ctrl-Z) gives the console back and stops the process as its
// default action does. Every SIGCONT (`fg`, after this stop or any other)
// calls `resume_console`, which has the console take the terminal again
// (curses_terminal.h). A stop that comes while the process ends is passed
// over, and so is one whose handler comes to run only after a continue or
// an end was sent (a late one: `kill` of a job that another process of it
// had shown stopped).
//
// Nothing is written to a table from a handler: the run keeps no mark in its
// input files that would need undoing.
#pragma once

namespace platform {

// The exit status after a file was cut short under the run: that of a run
// abandoned at the error box.
inline constexpr int kFileCutShortStatus = 2;

// Ends the process as a SIGBUS on a page of the file `name` does, from
// outside a handler: the console given back, the end line naming the file,
// status 2. For the table layer when it finds a file it holds shorter than
// it made it (another program cut it), before it writes anything there.
// Another end already under way is waited for instead. Never returns.
[[noreturn]] void end_file_cut_short(const char* name);

// Installs the handlers. `restore_console` and `resume_console` (nullptr:
// none) must be async-signal-safe (they run inside a handler, on any
// thread); `restore_console` may be called more than once. Install before
// the console is set up: curses then leaves these signals to them, where it
// would otherwise put its own handlers in place, and ignore SIGTSTP during
// every update of the screen.
void install_end_signals(void (*restore_console)(),
                         void (*resume_console)() = nullptr);

// Ends the process as SIGHUP does, from outside a handler: for a terminal
// whose input has ended, where no SIGHUP may come (one ignored by the
// parent). The console is given back as far as the terminal still takes it
// (`restore_console`, if installed), and the process ends by SIGHUP, even
// one that it had ignored from its start. Another end already under way
// (a signal taken on another thread) is waited for instead. Never returns.
[[noreturn]] void end_as_at_hangup();

// True when an end of the process is under way, or one of the end signals
// waits to be taken by a thread; the caller blocks those signals (as they
// then count as pending to it). For a thread about to take the terminal
// again after a stop: an end sent together with the continue is to find
// the shell's screen as it was.
bool end_coming();

}  // namespace platform
