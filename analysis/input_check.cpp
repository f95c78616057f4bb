// The check of the user's tables before the run replaces any file: `core`
// and `cs1` are opened as their stages open them, so that a damaged table
// (a header that contradicts itself or the file's size, a table cut short)
// shows its box before the first output is written, and "Abort" there
// leaves the folder as it was. A missing table is left to its stage.
//
// Opening reads the header alone and writes nothing; the tables are closed
// again unread and unchanged, so that closing writes nothing either.
#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/work_area.h"

namespace analysis {

void input_check(Run& run) {
  platform::ScopedPlace place("CARTAVEL", kInputCheckPlace);
  // In the areas the stages open them in, one after the other: a table
  // still open at an "Abort" would be closed by the end after an abort,
  // which may write its header.
  platform::WorkArea& core = run.db.area(1);
  core.use("core");
  core.close();
  platform::WorkArea& cs1 = run.db.area(2);
  cs1.use("cs1");
  cs1.close();
}

}  // namespace analysis
