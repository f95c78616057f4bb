// Low-level files: every file the program reads or writes, from text files
// read and written in chunks to memory-mapped tables, goes through one
// FileSystem, so that tests can put in a double that fails on demand (a full
// disk must reach the error box) and fuzz targets one that keeps the files in
// memory.
//
// On top of the FileSystem in use, the functions below add the rules every
// file of a run follows:
//   - A file the run makes is created anew: whatever stood at its name (a
//     file, a link) is replaced, and nothing is ever written through a link.
//     A name that cannot be created raises I/O error 101 "file '<name>'".
//   - A name whose creation failed during the run is not there for the rest
//     of it: opening, reading or testing it finds nothing until the run
//     creates it, so that no stale file is read as if the run had written it.
//   - A write that stops short raises I/O error 104 "Write error" with the
//     line "file '<name>'".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error_codes.h"  // the codes of the file errors

namespace platform {

// The files of the current directory, by name. A handle is a small number,
// -1 for none. Calls that fail give -1 (or false) and leave the reason in
// errno (ENOENT for a missing file).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading.
  virtual int open_read(std::string_view name) = 0;
  // Opens an existing file for reading and writing; when the file may only
  // be read, opens it for reading and sets *read_only (false otherwise).
  virtual int open_update(std::string_view name, bool* read_only) = 0;
  // Creates an empty file at `name` for reading and writing, replacing
  // whatever stands there and never following a link; fails on a folder.
  virtual int create(std::string_view name) = 0;
  // Reads up to n bytes from the current position: the count, 0 at the end,
  // -1 on an error.
  virtual long read(int handle, char* buffer, long n) = 0;
  // Writes n bytes at the current position: the count written, short when
  // the disk (or a file-size limit) allows no more.
  virtual long write(int handle, const char* bytes, long n) = 0;
  // Writes n bytes at byte `offset` of the file, the current position left
  // as it is; the count written, as write gives it.
  virtual long write_at(int handle, uint64_t offset, const char* bytes,
                        long n) = 0;
  // The size of an open regular file; -1 for anything else (a folder).
  virtual int64_t size(int handle) = 0;
  // Makes the file at least `size` bytes long, the new bytes zero and their
  // room on the disk claimed now; false (the file as long as it was) when
  // the disk or a file-size limit does not allow it.
  virtual bool reserve(int handle, uint64_t size) = 0;
  // Cuts (or extends) the file to exactly `size` bytes.
  virtual bool truncate(int handle, uint64_t size) = 0;
  // Maps the first `size` bytes (size > 0) of the file into memory, to be
  // read only: nothing is ever stored through a mapping. A `shared` mapping
  // reads what later writes put into the file; a private one may keep the
  // bytes it had. nullptr on failure, with the reason in errno (ENOMEM when
  // the system has no memory for it).
  virtual char* map(int handle, uint64_t size, bool shared) = 0;
  // Changes the size of a mapping to `new_size`, moving it if need be; the
  // new address, or nullptr (the old mapping unchanged, the reason in
  // errno).
  virtual char* remap(int handle, char* map, uint64_t old_size,
                      uint64_t new_size) = 0;
  // Lets go of bytes of a shared mapping the program has passed: the file
  // keeps them, and a later read brings them back.
  virtual void release(char* at, uint64_t n) = 0;
  virtual void unmap(char* map, uint64_t size) = 0;
  virtual void close(int handle) = 0;
  // Removes the file at `name` (not a folder); false when there was none.
  virtual bool remove(std::string_view name) = 0;
  virtual bool exists(std::string_view name) = 0;
};

// The real file system, and the one in use (replaceable in tests).
FileSystem& real_file_system();
FileSystem& file_system();
void set_file_system(FileSystem* fs);  // nullptr: the real one

// Opens an existing file for reading: a handle, or -1.
int fopen_read(std::string_view name);
// Opens an existing file for update, read-only when it may only be read (see
// FileSystem::open_update): a handle, or -1 with the reason in errno.
int fopen_update(std::string_view name, bool* read_only);
// Creates a file anew: a handle for reading and writing, or -1 after raising
// I/O error 101 "file '<name>'".
int fcreate(std::string_view name);
// Reads up to n bytes into the front of `buffer` (its rest keeps its bytes):
// n, fewer at the end, 0 past it, -1 on an error or an invalid handle. A read
// never changes the buffer's length: at most buffer.size() bytes are read.
long fread(int handle, std::string& buffer, long n);
// Writes the first n bytes of `bytes` (nothing when n <= 0 or handle -1).
// Writing fewer bytes than asked raises I/O error 104 "Write error", naming
// the file by the name fcreate made it with.
long fwrite(int handle, std::string_view bytes, long n);
void fclose(int handle);  // nothing for -1

// A whole file at once: creates `name` with exactly these bytes (raising 101
// or 104 as above; false then), and reads one (nullopt when it cannot be
// opened; a read error ends it as its end does).
bool write_whole_file(std::string_view name, std::string_view bytes);
std::optional<std::string> read_whole_file(std::string_view name);

bool file_exists(std::string_view name);
void erase_file(std::string_view name);  // no message when missing

}  // namespace platform
