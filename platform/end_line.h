// The line the program leaves on standard error when it ends other than by
// completing its run, so that the reason stays in the terminal after the
// console has gone: "cartavel: " and the text, one line.
#pragma once

#include <string_view>

namespace platform {

// Writes "cartavel: <text>\n" to standard error with write(2) alone, so it
// may be called from a signal handler. Line breaks in the text are written
// as blanks, so that the line stays one line.
void write_end_line(std::string_view text);

}  // namespace platform
