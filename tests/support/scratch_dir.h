// A scratch folder for tests, and small helpers for whole files. The program
// works on fixed file names in the current directory, so a ScratchDir makes a
// fresh folder under the system's temporary folder, makes it the current
// directory while the object lives, and afterwards goes back to the previous
// directory and removes the folder with all it holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class ScratchDir {
 public:
  // Throws std::runtime_error when the folder cannot be made or entered.
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Replaces `name` by exactly these bytes.
void write_file(const std::filesystem::path& name, std::string_view bytes);
// The whole file; the empty string for a missing one.
std::string read_file(const std::filesystem::path& name);
bool exists(const std::filesystem::path& name);

// A file of the project's test data folder (tests/data), by its path inside
// that folder. Throws std::runtime_error when it is not there, so that a test
// missing its data fails instead of passing unseen.
std::filesystem::path test_data(std::string_view relative);

}  // namespace testing_support
