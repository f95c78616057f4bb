// The start screens: the question when "geo.dbf" is missing, and the form of
// the three parameters of the run.
#include <vector>

#include "analysis/stages.h"
#include "platform/error.h"
#include "platform/work_area.h"

namespace analysis {
namespace {

// A field one column to the right of the cursor, as the labels leave it.
platform::FormField field_after_cursor(const platform::Screen& screen,
                                       int width, bool numeric,
                                       platform::Value& variable) {
  return platform::FormField{screen.cursor_row(), screen.cursor_col() + 1,
                             width, numeric, &variable};
}

// Asks whether to go on without "geo.dbf"; true when the answer goes on.
// Only "N" and "n" end the run, and Enter or Esc keep the "N" it starts with.
bool go_on_without_countries(platform::Screen& screen) {
  platform::Value vyes("N");
  screen.clear();
  screen.say(10, 5, "The file geo.dbf is not found. ");
  screen.say(11, 5, "The program will not be able to distinguish between ");
  screen.say(12, 5, "Cambridge MA and Cambridge UK without this file. ");
  screen.say(15, 5, "Do you wish to continue? (Y/N) ");
  std::vector<platform::FormField> getlist;
  getlist.push_back(field_after_cursor(screen, 1, false, vyes));
  screen.read_form(getlist);
  getlist.clear();
  return vyes.text() != "N" && vyes.text() != "n";
}

}  // namespace

bool start_screens(Run& run) {
  platform::ScopedPlace place("CARTAVEL", kStartScreensPlace);
  platform::Screen& screen = run.screen;
  screen.clear();
  // Without "geo.dbf" the form is drawn over the question, which is left on
  // the screen where the form does not cover it.
  if (!platform::file_exists("geo.dbf") && !go_on_without_countries(screen)) {
    return false;
  }

  constexpr int kNumberWidth = 10;
  run.vperc = platform::Value::integer(10);
  run.vsize = platform::Value::integer(50);
  run.vobs = platform::Value::integer(0);
  std::vector<platform::FormField> getlist;
  screen.say(10, 2, " Percentile level?                ");
  getlist.push_back(field_after_cursor(screen, kNumberWidth, true, run.vperc));
  screen.say(11, 2, " Minimum size of the sample/city? ");
  getlist.push_back(field_after_cursor(screen, kNumberWidth, true, run.vsize));
  screen.say(12, 2, " Minimum in top-set?              ");
  getlist.push_back(field_after_cursor(screen, kNumberWidth, true, run.vobs));
  screen.say(14, 2, " *) expected samples smaller than 5 are not tested ");
  screen.say(15, 2, " for significance (using the Z-test).              ");
  screen.read_form(getlist);
  getlist.clear();
  screen.say(17, 2, " Please wait! ");
  return true;
}

}  // namespace analysis
