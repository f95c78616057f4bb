#include "platform/mapped_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

constexpr size_t kSlots = 64;
constexpr size_t kNameBytes = 256;

// A slot is free while `begin` is 0. A writer fills the name and end before
// it publishes `begin`, and clears `begin` first when it takes a slot back,
// so that a reader never sees a range with a half-written name.
struct Slot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  char name[kNameBytes] = {};
};

Slot g_slots[kSlots];
std::mutex g_writers;

Slot* slot_of(uintptr_t begin) {
  for (Slot& slot : g_slots) {
    if (slot.begin.load(std::memory_order_acquire) == begin) return &slot;
  }
  return nullptr;
}

}  // namespace

void note_mapping(const void* at, uint64_t size, std::string_view name) {
  const auto begin = reinterpret_cast<uintptr_t>(at);
  if (begin == 0 || size == 0) return;
  std::lock_guard<std::mutex> lock(g_writers);
  Slot* slot = slot_of(begin);
  if (slot == nullptr) slot = slot_of(0);
  if (slot == nullptr) return;
  slot->begin.store(0, std::memory_order_release);
  const size_t n = std::min(name.size(), kNameBytes - 1);
  std::memcpy(slot->name, name.data(), n);
  slot->name[n] = '\0';
  slot->end.store(begin + size, std::memory_order_relaxed);
  slot->begin.store(begin, std::memory_order_release);
}

void forget_mapping(const void* at) {
  const auto begin = reinterpret_cast<uintptr_t>(at);
  if (begin == 0) return;
  std::lock_guard<std::mutex> lock(g_writers);
  if (Slot* slot = slot_of(begin))
    slot->begin.store(0, std::memory_order_release);
}

const char* mapped_file_at(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (Slot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin != 0 && at >= begin &&
        at < slot.end.load(std::memory_order_relaxed)) {
      return slot.name;
    }
  }
  return nullptr;
}

}  // namespace platform
