// A small program for the end-to-end tests of a file cut short while it is
// read: it makes a table "cut.dbf", opens it as the run opens its tables,
// shows a line on the console, cuts the file to half its size behind the
// table's back and reads its last record.
//
// With the argument "unnoted" it maps a file of its own instead, one the
// table layer knows nothing of, and reads past the cut through that mapping.
// With the argument "wait" it waits for a key before it reads. It ends like
// the program does on signals (end_signals.h); when the read does not fault,
// it ends with status 0.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/curses_screen.h"
#include "platform/end_signals.h"
#include "platform/work_area.h"

namespace {

constexpr int kRecords = 20000;
constexpr int kWidth = 100;

// Reads the last byte of a file of `size` bytes through a mapping of its
// own, after cutting the file to half.
int read_past_cut_of_own_mapping(const char* name, long size) {
  const int fd = ::open(name, O_RDWR);
  if (fd < 0) return 1;
  auto* map = static_cast<volatile char*>(
      ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0));
  if (map == MAP_FAILED) return 1;
  if (::ftruncate(fd, size / 2) != 0) return 1;
  (void)map[size - 1];
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto given = [&](std::string_view word) {
    return std::find(argv + 1, argv + argc, word) != argv + argc;
  };
  const bool unnoted = given("unnoted");
  {
    platform::Database db;
    platform::WorkArea& area = db.select(1);
    area.create("cut", {{"text", 'C', kWidth, 0}});
    for (int k = 0; k < kRecords; ++k) {
      area.append_blank();
      area.put("text", platform::Value("record " + std::to_string(k)));
    }
  }
  platform::install_end_signals(platform::CursesScreen::restore_from_signal,
                                platform::CursesScreen::resume_from_signal);
  platform::CursesScreen screen;
  if (!screen.open()) return 1;
  screen.say(0, 0, "reading cut.dbf");
  screen.refresh();
  if (given("wait")) screen.read_key();
  int status = 0;
  if (unnoted) {
    status = read_past_cut_of_own_mapping(
        "cut.dbf", static_cast<long>(kRecords) * (kWidth + 1));
  } else {
    platform::Database db;
    platform::WorkArea& area = db.select(1);
    area.use("cut");
    if (::truncate("cut.dbf", static_cast<off_t>(kRecords) * kWidth / 2) != 0) {
      status = 1;
    }
    area.go_to(kRecords);
    // A copy of the field reads its bytes through the mapping.
    const std::string last(area.raw(0));
    status = last.empty() ? 1 : 0;
  }
  screen.close();
  return status;
}
