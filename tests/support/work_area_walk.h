// The records a walk through a work area meets, for tests of orders,
// filters and deletion marks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/work_area.h"

namespace testing_support {

// The record numbers from the first visible record to the end, in the
// area's current order; the area is left at its end.
std::vector<uint32_t> walk(platform::WorkArea& a);

}  // namespace testing_support
