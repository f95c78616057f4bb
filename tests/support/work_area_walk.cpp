#include "support/work_area_walk.h"

namespace testing_support {

std::vector<uint32_t> walk(platform::WorkArea& a) {
  std::vector<uint32_t> seen;
  // go_top and skip follow the area's order and filter; eof ends the walk.
  for (a.go_top(); !a.eof(); a.skip()) seen.push_back(a.recno());
  return seen;
}

}  // namespace testing_support
