#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

unsigned default_count() {
  return std::max(std::thread::hardware_concurrency(), 1u);
}

std::atomic<unsigned> configured{0};

}  // namespace

unsigned thread_count() {
  const unsigned count = configured.load(std::memory_order_relaxed);
  return count != 0 ? count : default_count();
}

void set_thread_count(unsigned count) {
  configured.store(count, std::memory_order_relaxed);
}

void run_parts(size_t parts, const std::function<void(size_t)>& body) {
  const size_t threads = std::min<size_t>(thread_count(), parts);
  if (threads <= 1) {
    for (size_t part = 0; part < parts; ++part) body(part);
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t part = next++; part < parts; part = next++) body(part);
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
}

void run_ranges(size_t count, size_t per_part,
                const std::function<void(size_t begin, size_t end)>& body) {
  run_parts(parts_of(count, per_part), [&](size_t part) {
    const size_t begin = part * per_part;
    body(begin, std::min(count, begin + per_part));
  });
}

}  // namespace platform
