#include "platform/end_line.h"

#include <pthread.h>
#include <signal.h>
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

namespace {

// SIGPIPE held back on this thread for as long as it lives: a write to a
// pipe whose reader has gone then fails (EPIPE) instead of ending the
// process. The signal such a write leaves pending is dropped before the
// thread's mask is put back (an action of "ignore" discards a pending
// signal). Only async-signal-safe calls.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    sigset_t pending;
    was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
  }
  ~PipeSignalHeld() {
    sigset_t pending;
    if (!was_pending_ && ::sigpending(&pending) == 0 &&
        sigismember(&pending, SIGPIPE) == 1) {
      struct sigaction ignore {};
      struct sigaction action {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGPIPE, &ignore, &action);
      ::sigaction(SIGPIPE, &action, nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t saved_;
  bool was_pending_ = false;
};

}  // namespace

void write_end_line(std::initializer_list<std::string_view> pieces) {
  constexpr std::string_view kPrefix = "cartavel: ";
  // Standard error may be a pipe whose reader has gone: the line is lost
  // then, and the process ends as it was going to, not by SIGPIPE.
  const PipeSignalHeld held;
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
