#include "platform/low_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <set>
#include <string>

#include "platform/error.h"
#include "platform/error_codes.h"

namespace platform {
namespace {

// New files get these permissions less the process's umask.
constexpr mode_t kNewFileMode = 0666;

// Files through the POSIX calls; a handle is a file descriptor. Reads and
// writes go on until the count is reached, the file ends or a call fails.
class PosixFileSystem : public FileSystem {
 public:
  int open_read(std::string_view name) override {
    return open_file(name, O_RDONLY);
  }

  int open_update(std::string_view name, bool* read_only) override {
    *read_only = false;
    int fd = open_file(name, O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      fd = open_file(name, O_RDONLY);
      *read_only = fd >= 0;
    }
    return fd;
  }

  int create(std::string_view name) override {
    // The name is freed first, so that a link there is replaced and not
    // followed; O_EXCL | O_NOFOLLOW refuse whatever still stands there (a
    // folder, or a file put back in between).
    if (!valid(name)) return -1;
    ::unlink(std::string(name).c_str());
    return open_file(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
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

  long write_at(int handle, uint64_t offset, const char* bytes,
                long n) override {
    if (handle < 0) return 0;
    long done = 0;
    while (done < n) {
      ssize_t put =
          ::pwrite(handle, bytes + done, static_cast<size_t>(n - done),
                   static_cast<off_t>(offset) + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += put;
    }
    return done;
  }

  int64_t size(int handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  bool reserve(int handle, uint64_t size) override {
    const int64_t now = this->size(handle);
    if (now < 0 || size > static_cast<uint64_t>(LLONG_MAX)) return false;
    if (size <= static_cast<uint64_t>(now)) return true;
    // The blocks are claimed now, so that a full disk shows here and not as
    // a fault on a later store into a mapping.
    int rc = ::posix_fallocate(handle, static_cast<off_t>(now),
                               static_cast<off_t>(size) - now);
    if (rc == EINVAL || rc == EOPNOTSUPP) {
      rc = ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }
    if (rc == 0) return true;
    // Leave the file as long as it was; the bytes before stay as they are
    // whether this succeeds or not.
    if (::ftruncate(handle, static_cast<off_t>(now)) != 0) {
      // Nothing more to undo.
    }
    errno = rc;
    return false;
  }

  bool truncate(int handle, uint64_t size) override {
    return size <= static_cast<uint64_t>(LLONG_MAX) &&
           ::ftruncate(handle, static_cast<off_t>(size)) == 0;
  }

  char* map(int handle, uint64_t size, bool shared) override {
    // Never written through: a store into the mapping faults at once.
    void* at = ::mmap(nullptr, size, PROT_READ,
                      shared ? MAP_SHARED : MAP_PRIVATE, handle, 0);
    return at == MAP_FAILED ? nullptr : static_cast<char*>(at);
  }

  char* remap(int, char* map, uint64_t old_size, uint64_t new_size) override {
    void* at = ::mremap(map, old_size, new_size, MREMAP_MAYMOVE);
    return at == MAP_FAILED ? nullptr : static_cast<char*>(at);
  }

  void release(char* at, uint64_t n) override {
    // On a shared file mapping this drops the pages from the process only;
    // a failure leaves them mapped, which costs memory and nothing else.
    ::madvise(at, n, MADV_DONTNEED);
  }

  void unmap(char* map, uint64_t size) override { ::munmap(map, size); }

  void close(int handle) override {
    if (handle >= 0) ::close(handle);
  }

  bool remove(std::string_view name) override {
    if (!valid(name)) return false;
    return ::unlink(std::string(name).c_str()) == 0;
  }

  bool exists(std::string_view name) override {
    return valid(name) && ::access(std::string(name).c_str(), F_OK) == 0;
  }

 private:
  // A name with a byte 0 in it names no file.
  static bool valid(std::string_view name) {
    if (!name.empty() && name.find('\0') == std::string_view::npos) return true;
    errno = ENOENT;
    return false;
  }

  static int open_file(std::string_view name, int flags) {
    if (!valid(name)) return -1;
    std::string path(name);
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_CLOEXEC, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }
};

FileSystem* g_file_system = nullptr;

// The names whose creation failed, each with the folder it was meant for
// (the current directory at the time): a name stands for a file of a folder.
std::set<std::string>& failed_names() {
  static std::set<std::string> names;
  return names;
}

std::string folder_and_name(std::string_view name) {
  char cwd[PATH_MAX];
  std::string key = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  key += '\0';
  key += name;
  return key;
}

// The names the files made by fcreate were created with, by handle, for the
// write error of a write that stops short; forgotten when the file closes
// through fclose, and when a handle of the same number is opened again.
std::map<int, std::string>& created_names() {
  static std::map<int, std::string> names;
  return names;
}

// The handle's name as it was created, empty when unknown.
std::string created_name(int handle) {
  const auto found = created_names().find(handle);
  return found != created_names().end() ? found->second : std::string();
}

// Notes the name `handle` stands for, or that it stands for no file made by
// fcreate (an empty name); a failed open (-1) notes nothing.
void note_handle(int handle, std::string_view name) {
  if (handle < 0) return;
  if (name.empty()) {
    created_names().erase(handle);
  } else {
    created_names()[handle] = std::string(name);
  }
}

// Whether the run tried to create `name` and could not.
bool creation_failed(std::string_view name) {
  return !failed_names().empty() &&
         failed_names().count(folder_and_name(name)) != 0;
}

}  // namespace

FileSystem& real_file_system() {
  static PosixFileSystem fs;
  return fs;
}

FileSystem& file_system() {
  return g_file_system != nullptr ? *g_file_system : real_file_system();
}

void set_file_system(FileSystem* fs) {
  g_file_system = fs;
  failed_names().clear();
}

int fopen_read(std::string_view name) {
  if (creation_failed(name)) {
    errno = ENOENT;
    return -1;
  }
  const int handle = file_system().open_read(name);
  note_handle(handle, {});
  return handle;
}

int fopen_update(std::string_view name, bool* read_only) {
  *read_only = false;
  if (creation_failed(name)) {
    errno = ENOENT;
    return -1;
  }
  const int handle = file_system().open_update(name, read_only);
  note_handle(handle, {});
  return handle;
}

int fcreate(std::string_view name) {
  const int handle = file_system().create(name);
  if (handle >= 0) {
    if (!failed_names().empty()) failed_names().erase(folder_and_name(name));
    note_handle(handle, name);
    return handle;
  }
  failed_names().insert(folder_and_name(name));
  raise_error(ErrorKind::kIO, kCreateErrorCode,
              "file '" + std::string(name) + "'");
  return -1;
}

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
  if (written < wanted) raise_write_error(created_name(handle));
  return written;
}

void fclose(int handle) {
  if (handle < 0) return;
  note_handle(handle, {});
  file_system().close(handle);
}

bool write_whole_file(std::string_view name, std::string_view bytes) {
  const int handle = fcreate(name);
  if (handle < 0) return false;
  // Closed before the write error is raised: the box may end the run.
  const long written =
      std::max(file_system().write(handle, bytes.data(),
                                   static_cast<long>(bytes.size())),
               0L);
  fclose(handle);
  if (written == static_cast<long>(bytes.size())) return true;
  raise_write_error(name);
  return false;
}

std::optional<std::string> read_whole_file(std::string_view name) {
  const int handle = fopen_read(name);
  if (handle < 0) return std::nullopt;
  std::string bytes;
  char chunk[1 << 16];
  for (;;) {
    const long got = file_system().read(handle, chunk, sizeof chunk);
    if (got > 0) bytes.append(chunk, static_cast<size_t>(got));
    if (got < static_cast<long>(sizeof chunk))
      break;  // the end, or a read error
  }
  fclose(handle);
  return bytes;
}

bool file_exists(std::string_view name) {
  return !creation_failed(name) && file_system().exists(name);
}

void erase_file(std::string_view name) { file_system().remove(name); }

}  // namespace platform
