/*
 * Builds the four work areas once, each given this database and its number 1-4, and maps an area
 * number to its vector slot as number minus one; select and area clamp out-of-range numbers, so a
 * lookup always lands on a real area.
 */
#include "platform/database.h"

#include <algorithm>
#include <cassert>

#include "platform/strings.h"
#include "platform/work_area.h"

namespace platform {

Database::Database() {
  for (int n = 1; n <= kAreas; ++n)
    areas_.push_back(std::make_unique<WorkArea>(*this, n));
}

Database::~Database() { close_all(); }

WorkArea& Database::select(int n) {
  // Out-of-range numbers are clamped: select(7) makes area 4 current, select(0) area 1.
  current_ = std::clamp(n, 1, kAreas);
  return *areas_[static_cast<size_t>(current_ - 1)];
}

WorkArea& Database::area(int n) {
  assert(n >= 1 && n <= kAreas);
  return *areas_[static_cast<size_t>(std::clamp(n, 1, kAreas) - 1)];
}

WorkArea& Database::current() {
  return *areas_[static_cast<size_t>(current_ - 1)];
}

void Database::close_all() {
  for (auto& area : areas_) area->close();
}

bool Database::keeps_marks_in_memory(std::string_view alias) const {
  // Both sides go through upper, so "Sales" matches a kept "SALES".
  const std::string name = upper(alias);
  return std::any_of(
      marks_in_memory.begin(), marks_in_memory.end(),
      [&name](const std::string& kept) { return upper(kept) == name; });
}

}  // namespace platform
