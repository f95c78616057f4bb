// The database of the run: the four numbered work areas, which of them is
// current, and the settings that hold for all of them (the unique option of
// new indexes, the tables whose marks stay in memory). The Database owns
// its areas; they live as long as it, and closing it closes every table they
// hold.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class WorkArea;  // work_area.h

class Database {
 public:
  static constexpr int kAreas = 4;

  Database();
  ~Database();  // closes every table
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Makes area n (1-4) current and returns it.
  WorkArea& select(int n);
  WorkArea& area(int n);
  WorkArea& current();
  int current_number() const { return current_; }
  void close_all();

  // The unique option for new indexes (off at the start).
  bool unique = false;
  // The names (without ".dbf", in any case) of the tables whose marks stay
  // in memory while an area holds them open (TableFile::
  // keep_marks_in_memory): none at the start.
  std::vector<std::string> marks_in_memory;
  // Whether the table `alias` is one of those.
  bool keeps_marks_in_memory(std::string_view alias) const;

 private:
  friend class WorkArea;  // conditions are evaluated with their area current
  std::vector<std::unique_ptr<WorkArea>> areas_;
  int current_ = 1;
};

}  // namespace platform
