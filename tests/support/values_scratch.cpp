/*
 * Makes a fresh temporary folder current while a scratch object lives, then restores the old
 * directory; put_file and file_bytes move whole files as raw bytes.
 */
#include "support/values_scratch.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace values_test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() : previous_(fs::current_path()) {
  std::string pattern =
      (fs::temp_directory_path() / "cartavel_XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern ends as the folder's path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder");
  }
  path_ = pattern;
  fs::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Error-code overloads keep the destructor from throwing.
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

void put_file(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace values_test
