#include "platform/end_line.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

void write_fully(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    data += put;
    n -= static_cast<size_t>(put);
  }
}

void write_end_line(std::initializer_list<std::string_view> pieces) {
  constexpr std::string_view kPrefix = "cartavel: ";
  // In pieces through a small buffer: no allocation, safe in a handler.
  char buffer[256];
  size_t used = 0;
  auto put = [&](char c) {
    if (used == sizeof buffer) {
      write_fully(STDERR_FILENO, buffer, used);
      used = 0;
    }
    buffer[used++] = c;
  };
  for (char c : kPrefix) put(c);
  for (std::string_view text : pieces) {
    for (char c : text) put(c == '\n' || c == '\r' ? ' ' : c);
  }
  put('\n');
  write_fully(STDERR_FILENO, buffer, used);
}

}  // namespace platform
