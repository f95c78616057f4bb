// A fresh directory that is the current directory while the object lives,
// with small helpers to put and take whole files; for the tests of the
// low-level files and the text-output channel.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace values_test {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();  // back to the previous directory; the folder removed
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

void put_file(const std::string& name, std::string_view bytes);
// The whole file; the empty string for a missing one.
std::string file_bytes(const std::string& name);

}  // namespace values_test
