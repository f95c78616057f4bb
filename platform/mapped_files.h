// The files the process holds mapped, by address range, so that the handler
// of a fault on a mapped page (a file cut short while the run reads it) can
// name the file it was reading.
//
// The table layer notes each mapping when it makes, moves or drops one; the
// fault handler asks with the faulting address. Asking is safe inside a
// signal handler: it reads fixed slots and takes no lock.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Notes that [at, at + size) maps the file `name`; a mapping that is noted
// again at the same address takes the new size and name. Names are cut to a
// few hundred bytes, and mappings past a few dozen at a time are not noted.
void note_mapping(const void* at, uint64_t size, std::string_view name);
// Forgets the mapping that starts at `at` (nothing when none does).
void forget_mapping(const void* at);
// The name of the file whose noted mapping holds `address`, or nullptr.
const char* mapped_file_at(const void* address);

}  // namespace platform
