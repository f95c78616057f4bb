// Passes over the records of an open table split over the threads of
// parallel.h: the ranges of records a pass reads, and the letting go of the
// pages it has read.
//
// A pass is cut into ranges of consecutive records by size, a few megabytes
// each, never by the number of threads: a result kept per record, or per
// range and combined in range order, is the same whatever the thread count.
// The bodies only read the table (record(), field_text(), fields()), which
// a TableFile allows from several threads as long as nothing changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

class TableFile;

// The number of records in each range of a pass over `table` (at least 1).
uint32_t records_per_range(const TableFile& table);

// Calls body(first, last) for consecutive ranges [first, last) of record
// numbers that together make 1..record_count(), several at a time. The
// pages of the table's mapping that every range under way has left behind
// are let go in steps of some megabytes, as a forward walk lets go of what
// lies behind it (table_file.h): the pass holds a few ranges of the file in
// memory, not the whole table. The body raises no error.
void scan_records(
    const TableFile& table,
    const std::function<void(uint32_t first, uint32_t last)>& body);

// The number of records a part of a pass over `listed` of the table's
// records takes: as many as lie listed, on average, in one range of the
// table, so that the parts under way hold a few ranges of the file.
size_t listed_per_part(const TableFile& table, size_t listed);

// Calls body(begin, end) for consecutive parts [begin, end) of `per_part`
// elements of the list recnos[0, count) of record numbers, several at a
// time. The pages behind every part under way are let go as scan_records
// does, when the records come in ascending order. The body raises no error.
void scan_listed(const TableFile& table, const uint32_t* recnos, size_t count,
                 size_t per_part,
                 const std::function<void(size_t begin, size_t end)>& body);

}  // namespace platform
