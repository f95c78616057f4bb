#include "platform/end_line.h"

#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

void write_all(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void write_end_line(std::string_view text) {
  constexpr std::string_view kPrefix = "cartavel: ";
  // In pieces through a small buffer: no allocation, safe in a handler.
  char buffer[256];
  size_t used = 0;
  auto put = [&](char c) {
    if (used == sizeof buffer) {
      write_all(buffer, used);
      used = 0;
    }
    buffer[used++] = c;
  };
  for (char c : kPrefix) put(c);
  for (char c : text) put(c == '\n' || c == '\r' ? ' ' : c);
  put('\n');
  write_all(buffer, used);
}

}  // namespace platform
