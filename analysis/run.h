// The state the stages of a run share: the four work areas, the screen, the
// text-output channel, and the program variables that pass from one stage to
// another. Variables that a single stage uses are that stage's locals.
#pragma once

#include <iterator>

#include "platform/screen.h"
#include "platform/text_channel.h"
#include "platform/value.h"
#include "platform/work_area.h"

namespace analysis {

// The user's tables that the run marks for a while and must leave unmarked.
inline constexpr const char* kMarkedInputs[] = {"core", "cs1"};

// The copy of the marked addresses: its records come marked, as their
// sources are, and the run clears the marks as soon as it opens the copy.
inline constexpr const char* kMarkedCopy = "top";

struct Run {
  explicit Run(platform::Screen& s) : screen(s), out(&s) {
    // Their marks never reach their files, so that no end of the run leaves
    // them marked, and a copy of marked records need not write its marks
    // into its file only to clear them there one byte at a time.
    db.marks_in_memory.assign(std::begin(kMarkedInputs),
                              std::end(kMarkedInputs));
    db.marks_in_memory.emplace_back(kMarkedCopy);
  }

  platform::Database db;
  platform::Screen& screen;
  platform::TextChannel out;

  // The three values of the parameter form, read by name by the stages and
  // by the map condition at every test.
  platform::Value vperc = platform::Value::integer(10);
  platform::Value vsize = platform::Value::integer(50);
  platform::Value vobs = platform::Value::integer(0);

  // Citation-count text of the last group the top set processed; nil until
  // that stage assigns it (an empty `core` never does).
  platform::Value vtc;
};

}  // namespace analysis
