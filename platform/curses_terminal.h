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
// is given back leaves the shell's screen and cursor as they are. Once the
// process is continued after a stop, the handler wakes the watcher
// (`wake_from_signal`); unless an end is coming meanwhile, the watcher takes
// the terminal again in the program's modes and draws the whole screen as
// it was last shown (the screen, a box over it) wherever the program is. An
// end that comes while the watcher takes the terminal waits for it, then
// gives the terminal back. Until the terminal is the program's again,
// curses keeps what the program writes and shows it then.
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
// Stops the watcher and forgets the terminal, before curses lets it go.
// Call without holding the lock. True when the terminal was the program's
// (false: it was given back and stays as the shell has it).
bool forget_terminal();

// True while the terminal is the program's; call holding the lock.
bool terminal_is_ours();
// Shows what curses was last told to show, when the terminal is the
// program's; call holding the lock. Where no watcher could be started, it
// first takes the terminal back itself after a stop.
void update_terminal();

// Async-signal-safe; see above.
void give_back_from_signal();
void wake_from_signal();

}  // namespace platform
