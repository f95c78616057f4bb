// Low-level files: handles to files of the current directory, read and
// written in chunks of a given number of bytes, with the results the run's
// copy loops rely on (-1 for a handle that could not be had).
//
// All access goes through a FileSystem, so that tests can put in a double
// that fails on demand (a full disk must reach the error box).
#pragma once

#include <string>
#include <string_view>

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open_read(std::string_view name) = 0;  // -1 on failure
  virtual int create(std::string_view name) = 0;     // truncates; -1
  virtual long read(int handle, char* buffer, long n) = 0;        // -1 error
  virtual long write(int handle, const char* bytes, long n) = 0;  // written
  virtual void close(int handle) = 0;
};

// The real file system, and the one in use (replaceable in tests).
FileSystem& real_file_system();
FileSystem& file_system();
void set_file_system(FileSystem* fs);  // nullptr: the real one

// Opens an existing file for reading: a handle, or -1.
int fopen_read(std::string_view name);
// Creates a file, emptying an existing one: a handle, or -1.
int fcreate(std::string_view name);
// Reads up to n bytes into the front of `buffer` (its rest keeps its bytes):
// n, fewer at the end, 0 past it, -1 on an error or an invalid handle. A read
// never changes the buffer's length: at most buffer.size() bytes are read.
long fread(int handle, std::string& buffer, long n);
// Writes the first n bytes of `bytes` (nothing when n <= 0 or handle -1).
// Writing fewer bytes than asked raises I/O error 104 "Write error".
long fwrite(int handle, std::string_view bytes, long n);
void fclose(int handle);  // nothing for -1

}  // namespace platform
