/*
 * Makes a uniquely named folder with mkdtemp under the temporary directory and enters it; the
 * destructor leaves it and deletes it with all it holds. The file helpers read and write whole
 * files in binary.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : previous_(fs::current_path()) {
  std::string pattern =
      (fs::temp_directory_path() / "cartavel-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern in place, so afterwards pattern holds the made folder's
  // name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder from " + pattern);
  }
  path_ = pattern;
  std::error_code failed;
  fs::current_path(path_, failed);
  if (failed) {
    // The folder is removed before throwing, since no destructor runs for a constructor that
    // throws.
    fs::remove_all(path_, failed);
    throw std::runtime_error("cannot enter the scratch folder " +
                             path_.string());
  }
}

ScratchDir::~ScratchDir() {
  // Errors are ignored, since a destructor must not throw.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  // A missing file leaves the stream failed, and the iterators then give the empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const fs::path& name) {
  std::error_code ignored;
  return fs::exists(name, ignored);
}

fs::path test_data(std::string_view relative) {
  fs::path file = fs::path(CARTAVEL_TEST_DATA) / relative;
  // Qualified because fs::exists is also found through argument-dependent lookup on fs::path,
  // which would make an unqualified call ambiguous.
  if (!testing_support::exists(file))
    throw std::runtime_error("test data missing: " + file.string());
  return file;
}

}  // namespace testing_support
