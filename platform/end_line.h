// The line the program leaves on standard error when it ends other than by
// completing its run, so that the reason stays in the terminal after the
// console has gone: "cartavel: " and the text, one line.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace platform {

// Writes "cartavel: <text>\n" to standard error with write(2) alone, so it
// may be called from a signal handler; the text may come in pieces, which
// are written one after the other. Line breaks in the text are written as
// blanks, so that the line stays one line. A standard error that cannot take
// the line (a pipe whose reader has gone) loses it, and never ends the
// process: SIGPIPE is held back meanwhile.
void write_end_line(std::initializer_list<std::string_view> pieces);
inline void write_end_line(std::string_view text) { write_end_line({text}); }

// Writes the n bytes at `data` to the descriptor `fd` with write(2) alone,
// going on after interruptions and stopping at an error: for what the
// program writes where no allocation may happen (a signal handler).
void write_fully(int fd, const char* data, size_t n);

}  // namespace platform
