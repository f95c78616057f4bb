// The copy of map 2 from "temp.txt" into "inp_chsq.txt", made after the key
// that ends the wait of the chi-square report.
#include "analysis/map_files.h"
#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/low_file.h"

namespace analysis {

void copy_residual_map(Run&) {
  platform::ScopedPlace place("CARTAVEL", "copy of the map of residuals");
  platform::erase_file("inp_chsq.txt");
  copy_map("inp_chsq.txt");
}

}  // namespace analysis
