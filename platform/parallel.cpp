/*
 * Keeps the process-wide thread count and thread starter in atomics, and runs numbered parts of a
 * job by letting the helper threads and the calling thread pull part numbers from one shared
 * counter. run_parts uses a plain loop when at most one thread is needed. Otherwise it starts
 * helpers until the starter refuses one, works on the calling thread too, and joins the helpers
 * when they go out of scope. run_ranges maps each part number to a slice of elements.
 */
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

namespace platform {
namespace {

unsigned default_count() {
  return std::max(std::thread::hardware_concurrency(), 1u);
}

std::atomic<unsigned> configured{0};

// Only these two failures count as a refusal; the thread is left unstarted and run_parts stops
// starting helpers.
bool system_starter(std::jthread& thread, const std::function<void()>& work) {
  try {
    thread = std::jthread(work);
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::atomic<ThreadStarter> starter{system_starter};

}  // namespace

unsigned thread_count() {
  const unsigned count = configured.load(std::memory_order_relaxed);
  return count != 0 ? count : default_count();
}

void set_thread_count(unsigned count) {
  configured.store(count, std::memory_order_relaxed);
}

void set_thread_starter(ThreadStarter start) {
  starter.store(start != nullptr ? start : system_starter);
}

void run_parts(size_t parts, const std::function<void(size_t)>& body) {
  // Never more threads than parts: with 8 threads and 3 parts, 3 threads run (2 helpers and the
  // caller).
  const size_t threads = std::min<size_t>(thread_count(), parts);
  if (threads <= 1) {
    for (size_t part = 0; part < parts; ++part) body(part);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const std::function<void()> work = [&] {
    try {
      // next++ is an atomic fetch-add, so each part number reaches exactly one thread.
      for (size_t part = next++; part < parts; part = next++) body(part);
    } catch (...) {
      // Every later fetch then returns at least parts, so each thread's loop ends after its
      // current part.
      next = parts;  // no part is handed out any more
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers(threads - 1);
    const ThreadStarter start = starter.load();
    for (std::jthread& helper : helpers) {
      // After the first refusal the remaining jthreads stay empty; their parts fall to the threads
      // that did start.
      if (!start(helper, work)) break;
    }
    work();
  }  // joins the helpers that started
  if (failure) std::rethrow_exception(failure);
}

void run_ranges(size_t count, size_t per_part,
                const std::function<void(size_t begin, size_t end)>& body) {
  run_parts(parts_of(count, per_part), [&](size_t part) {
    // With count 10 and per_part 4 there are 3 parts, and part 2 gets [8, 10).
    const size_t begin = part * per_part;
    body(begin, std::min(count, begin + per_part));
  });
}

}  // namespace platform
