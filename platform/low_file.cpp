#include "platform/low_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/error.h"

namespace platform {
namespace {

// Files through the POSIX calls; a handle is a file descriptor. Reads and
// writes go on until the count is reached, the file ends or a call fails.
class PosixFileSystem : public FileSystem {
 public:
  int open_read(std::string_view name) override {
    return open_file(name, O_RDONLY);
  }

  int create(std::string_view name) override {
    return open_file(name, O_RDWR | O_CREAT | O_TRUNC);
  }

  long read(int handle, char* buffer, long n) override {
    if (handle < 0) return -1;
    long done = 0;
    while (done < n) {
      ssize_t got =
          ::read(handle, buffer + done, static_cast<size_t>(n - done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return done > 0 ? done : -1;
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  long write(int handle, const char* bytes, long n) override {
    if (handle < 0) return 0;
    long done = 0;
    while (done < n) {
      ssize_t put =
          ::write(handle, bytes + done, static_cast<size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += put;
    }
    return done;
  }

  void close(int handle) override {
    if (handle >= 0) ::close(handle);
  }

 private:
  static int open_file(std::string_view name, int flags) {
    // A name with a byte 0 in it names no file.
    if (name.empty() || name.find('\0') != std::string_view::npos) return -1;
    std::string path(name);
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }
};

FileSystem* g_file_system = nullptr;

}  // namespace

FileSystem& real_file_system() {
  static PosixFileSystem fs;
  return fs;
}

FileSystem& file_system() {
  return g_file_system != nullptr ? *g_file_system : real_file_system();
}

void set_file_system(FileSystem* fs) { g_file_system = fs; }

int fopen_read(std::string_view name) { return file_system().open_read(name); }

int fcreate(std::string_view name) { return file_system().create(name); }

long fread(int handle, std::string& buffer, long n) {
  if (handle < 0) return -1;
  // A read never changes the buffer's length: at most its size is read.
  long wanted = std::min(n, static_cast<long>(buffer.size()));
  if (wanted <= 0) return 0;
  return file_system().read(handle, buffer.data(), wanted);
}

long fwrite(int handle, std::string_view bytes, long n) {
  if (handle < 0 || n <= 0) return 0;
  long wanted = std::min(n, static_cast<long>(bytes.size()));
  if (wanted <= 0) return 0;
  long written =
      std::max(file_system().write(handle, bytes.data(), wanted), 0L);
  if (written < wanted) raise_error(ErrorKind::kIO, 104, "Write error");
  return written;
}

void fclose(int handle) {
  if (handle >= 0) file_system().close(handle);
}

}  // namespace platform
