// Work split over the cores: the process-wide thread count and a loop that
// runs numbered parts of a job on that many threads.
//
// A job is cut into parts by the size of its data, never by the number of
// threads, and each part writes only its own results; so whatever the thread
// count, the combined result is the same. The parts run on threads that the
// call starts and joins, so nothing outlives it. The bodies run outside the
// run's error handling: they must raise no error (error.h), only compute.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// The number of threads that parallel work may use: the last count set, or
// by default every core the machine reports (at least 1). A count of 0 sets
// the default again.
unsigned thread_count();
void set_thread_count(unsigned count);

// Calls body(part) once for every part in [0, parts), on up to
// thread_count() threads (the calling thread among them), and returns when
// every part is done. Parts are taken in ascending order by whichever thread
// is free.
void run_parts(size_t parts, const std::function<void(size_t)>& body);

// The number of parts of `size` elements each, at most, that `count`
// elements make.
constexpr size_t parts_of(size_t count, size_t size) { return (count + size - 1) / size; }

// The elements a loop over an array hands to one part: enough that a part
// costs little to hand out.
inline constexpr size_t kElementsPerPart = size_t{1} << 16;

// Calls body(begin, end) for consecutive ranges [begin, end) of
// `per_part` elements (the last one shorter) that together make
// [0, count), as run_parts does.
void run_ranges(size_t count, size_t per_part,
                const std::function<void(size_t begin, size_t end)>& body);

}  // namespace platform
