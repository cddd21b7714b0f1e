#ifndef VELDRIN_FOUNDATION_FILE_SYSTEM_H_
#define VELDRIN_FOUNDATION_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The operating system's file calls that a compile makes, and nothing else:
// InputFile and OutputFile are built on them. file_system.cc gives the real
// ones; a program may link another implementation instead (the fuzz targets
// keep their files in memory). Every call sets errno when it fails.
// The size of the first block in which a compile reads a file or writes one;
// blocks grow from there. A build may make it smaller: the fuzz targets do,
// whose inputs are small and which allocate the blocks anew for each input.
#ifndef VELDRIN_FIRST_FILE_BLOCK_SIZE
#define VELDRIN_FIRST_FILE_BLOCK_SIZE (size_t{64} << 10)
#endif

namespace file_system {

// What tells two open files apart: the same device and inode are the same
// file, whatever names lead to it. A file held in memory (FileOverlay) is
// marked as such, so that it never equals a file on disk.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool inMemory = false;

  bool operator==(const FileIdentity&) const = default;
};

// Opens `path` for reading without waiting for anything (a FIFO without a
// writer, a terminal, a device) and keeps it only when it is a regular file.
// Returns the descriptor, or -1. Reads from it do not wait either: a file
// that has no data ready fails the read.
int OpenRegularFile(const char* path, FileIdentity* identity);

// As OpenRegularFile, as a stream for reading (for the few readers that want
// one). Returns null when the file cannot be opened or is no regular file.
FILE* OpenRegularStream(const char* path);

// Reads up to `size` bytes at the file position into `buffer`. Returns the
// number read, 0 at the end of the file, or -1 after a read error.
int64_t Read(int descriptor, char* buffer, size_t size);

// Reads up to `size` bytes at `offset`. Returns as Read does.
int64_t ReadAt(int descriptor, char* buffer, size_t size, int64_t offset);

// Writes all `size` bytes at the file position. Returns false after a write
// error (a full disk, say).
bool WriteAll(int descriptor, const char* data, size_t size);

// The size of the open file, or -1.
int64_t Size(int descriptor);

// Room that `temporary` needs beyond the length of the path given to
// CreateBeside.
inline constexpr size_t kTemporaryNameExtra = 16;

// Creates a new, empty regular file in the directory that `path` names, open
// for reading and writing, meant to replace `path` once it is complete. Its
// name goes to `temporary` (strlen(path) + kTemporaryNameExtra bytes). It gets
// the permissions of the regular file at `path`, or those that a new file
// gets. Fails when `path` names anything but a regular file or a symbolic
// link, or nothing. `replaced` tells the regular file at `path`, or is all
// zero. Returns the descriptor, or -1.
int CreateBeside(const char* path, char* temporary, FileIdentity* identity, FileIdentity* replaced);

// Gives the file `from` the name `to` in one step, replacing whatever `to`
// named but a directory: a link is replaced, never followed. Where the file
// system can, the two names are exchanged: the replaced file is then left
// under the name `from`, for the caller to remove, and `*replacedLeft` is set.
// Returns false when it cannot.
bool Rename(const char* from, const char* to, bool* replacedLeft);

// Removes the name `path`.
void Remove(const char* path);

// Closes the descriptor.
void Close(int descriptor);

}  // namespace file_system

#endif  // VELDRIN_FOUNDATION_FILE_SYSTEM_H_
