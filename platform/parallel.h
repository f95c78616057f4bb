// Work split over the cores: the process-wide thread count and a loop that
// runs numbered parts of a job on that many threads.
//
// A job is cut into parts by the size of its data, never by the number of
// threads, and each part writes only its own results; so whatever the thread
// count, the combined result is the same. The parts run on threads that the
// call starts and joins, so nothing outlives it. A thread the system refuses
// to start leaves its share of the parts to the threads that did start, the
// calling one among them, with the same result. The bodies run outside the
// run's error handling: they must raise no error (error.h), only compute; an
// exception a body throws anyway (std::bad_alloc, say) stops the handing out
// of parts and is thrown again to the caller once every thread is done.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace platform {

// The number of threads that parallel work may use: the last count set, or
// by default every core the machine reports (at least 1). A count of 0 sets
// the default again.
unsigned thread_count();
void set_thread_count(unsigned count);

// Starts `thread` running `work`; false when the system refuses a thread
// (no threads or no memory left to the process).
using ThreadStarter = bool (*)(std::jthread& thread,
                               const std::function<void()>& work);
// Puts a starter in place of the system's own (nullptr: the system's
// again), so that tests can refuse threads.
void set_thread_starter(ThreadStarter starter);

// Calls body(part) once for every part in [0, parts), on up to
// thread_count() threads (the calling thread among them), and returns when
// every part is done. Parts are taken in ascending order by whichever thread
// is free. When a body throws, parts not yet taken are not called, and the
// first exception is thrown from here after every thread has ended.
void run_parts(size_t parts, const std::function<void(size_t)>& body);

// The number of parts of `size` elements each, at most, that `count`
// elements make.
constexpr size_t parts_of(size_t count, size_t size) {
  return (count + size - 1) / size;
}

// The elements a loop over an array hands to one part: enough that a part
// costs little to hand out.
inline constexpr size_t kElementsPerPart = size_t{1} << 16;

// Calls body(begin, end) for consecutive ranges [begin, end) of
// `per_part` elements (the last one shorter) that together make
// [0, count), as run_parts does.
void run_ranges(size_t count, size_t per_part,
                const std::function<void(size_t begin, size_t end)>& body);

// One stable pass of a counting sort, on the threads of run_ranges: moves
// src[0, n) to dst ordered by bucket(element), a number below `buckets`,
// keeping the order of elements of one bucket. Each part of the array
// counts its buckets, and then moves its elements to the places that the
// counts of all parts before it leave. The counts take `buckets` numbers a
// part: meant for up to a few thousand buckets.
template <typename T, typename Bucket>
void bucket_pass(const T* src, T* dst, size_t n, size_t buckets,
                 Bucket bucket) {
  const size_t parts = parts_of(n, kElementsPerPart);
  std::vector<size_t> next(parts * buckets, 0);
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    size_t* count = &next[begin / kElementsPerPart * buckets];
    for (size_t i = begin; i < end; ++i) ++count[bucket(src[i])];
  });
  size_t sum = 0;
  for (size_t b = 0; b < buckets; ++b) {
    for (size_t part = 0; part < parts; ++part) {
      const size_t count = next[part * buckets + b];
      next[part * buckets + b] = sum;
      sum += count;
    }
  }
  run_ranges(n, kElementsPerPart, [&](size_t begin, size_t end) {
    size_t* place = &next[begin / kElementsPerPart * buckets];
    for (size_t i = begin; i < end; ++i) dst[place[bucket(src[i])]++] = src[i];
  });
}

}  // namespace platform
