// The terminal beneath the curses screen, as the program and the shell share
// it: the lock of curses, whose terminal it is now, and the watcher thread
// that takes it back after `fg`.
//
// Every call into curses is made holding `curses_lock()`, by the screen's
// own thread or by the watcher; no call into curses is made from a signal
// handler. The lock is recursive, so that a locked part of the screen may
// call another; a thread that waits for a key or for time to pass holds it
// not at all while it waits.
//
// While the screen is open the terminal is the program's or given back. A
// signal handler gives it back (`give_back_from_signal`: for a stop, for an
// end) with async-signal-safe calls only, and at most once: an end while it
// is given back leaves the shell's screen and cursor as they are, and so
// does one that comes when the shell holds the terminal already (another
// process of the job stopped first, and the shell took it). Once the
// process is continued after a stop, the handler wakes the watcher
// (`wake_from_signal`); unless an end is coming meanwhile, the watcher takes
// the terminal again in the program's modes and draws the whole screen as
// it was last shown (the screen, a box over it) wherever the program is,
// once the shell has given the terminal to it (`fg`).
// Until the terminal is the program's again, curses keeps what the program
// writes and shows it then, the cursor shown or hidden as last asked.
//
// Whatever writes to the terminal through curses (a draw, the cursor, the
// taking after a stop, the end of the screen) does so whole: the thread
// blocks signals meanwhile, and a stop or an end taken on another thread
// waits until the write is done before it gives the terminal back. So a
// Ctrl-Z in the middle of a draw stops the program after it, and nothing of
// the draw reaches the shell's screen.
//
// The end signals (end_signals.h) are to be installed before curses is set
// up: curses then leaves SIGTSTP alone, where it would otherwise ignore it
// during every update of the screen (a Ctrl-Z then would be lost).
#pragma once

#include <termios.h>

#include <mutex>

namespace platform {

std::recursive_mutex& curses_lock();

// From the screen's thread, with curses set up for the terminal `fd` and
// the lock held: keeps what a handler needs to give the terminal back (the
// modes from before the screen, curses' strings that leave it), marks the
// terminal the program's and starts the watcher.
void keep_terminal(int fd, const termios& modes);
// Stops the watcher, gives the terminal back through curses (endwin) when
// it is the program's, and forgets it; a terminal given back stays as the
// shell has it. Call without holding the lock, before curses lets go of its
// screen.
void forget_terminal();

// True while the terminal is the program's; call holding the lock.
bool terminal_is_ours();
// Shows what curses was last told to show, when the terminal is the
// program's; call holding the lock. Where no watcher could be started, it
// first takes the terminal back itself after a stop.
void update_terminal();
// Shows (1) or hides (0) the cursor as curs_set does, and returns what
// curs_set returns: the visibility before, ERR where the terminal has none
// to give. While the terminal is given back, the change waits until it is
// taken again. Call holding the lock.
int set_cursor(int visibility);

// Async-signal-safe; see above.
void give_back_from_signal();
void wake_from_signal();

}  // namespace platform
