// The file calls of a compile on a POSIX system.

#include "foundation/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace file_system {
namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

}  // namespace

int OpenRegularFile(const char* path, FileIdentity* identity) {
  // Looking first keeps devices from being opened at all (opening some has
  // effects of its own); the check after the open holds against a swap in
  // between.
  struct stat status;
  if (stat(path, &status) != 0) return -1;
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    errno = EINVAL;
    return -1;
  }
  *identity = IdentityOf(status);
  return descriptor;
}

FILE* OpenRegularStream(const char* path) {
  FileIdentity identity;
  const int descriptor = OpenRegularFile(path, &identity);
  if (descriptor < 0) return nullptr;
  FILE* stream = fdopen(descriptor, "r");
  if (stream == nullptr) close(descriptor);
  return stream;
}

int64_t Read(int descriptor, char* buffer, size_t size) {
  for (;;) {
    const ssize_t count = read(descriptor, buffer, size);
    if (count >= 0 || errno != EINTR) return count;
  }
}

int64_t ReadAt(int descriptor, char* buffer, size_t size, int64_t offset) {
  for (;;) {
    const ssize_t count = pread(descriptor, buffer, size, static_cast<off_t>(offset));
    if (count >= 0 || errno != EINTR) return count;
  }
}

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t count = write(descriptor, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

int64_t Size(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

int CreateBeside(const char* path, char* temporary, FileIdentity* identity,
                 FileIdentity* replaced) {
  struct stat existing;
  bool replacing = false;
  *replaced = {};
  if (lstat(path, &existing) == 0) {
    if (S_ISREG(existing.st_mode)) {
      replacing = true;
      *replaced = IdentityOf(existing);
    } else if (!S_ISLNK(existing.st_mode)) {
      // A directory, a FIFO or a device is not a file to replace.
      errno = EEXIST;
      return -1;
    }
  } else if (errno != ENOENT) {
    return -1;
  }

  // "<directory>/.<name>.<8 letters>": hidden, and in the same directory so
  // that the rename replaces the name in one step.
  const char* slash = std::strrchr(path, '/');
  const size_t directoryLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  const char* name = path + directoryLength;
  const size_t nameLength = std::strlen(name);
  std::memcpy(temporary, path, directoryLength);
  char* p = temporary + directoryLength;
  *p++ = '.';
  std::memcpy(p, name, nameLength);
  p += nameLength;
  *p++ = '.';
  char* letters = p;
  letters[8] = '\0';

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                  (static_cast<uint64_t>(getpid()) << 12);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    uint64_t bits = seed >> 24;
    for (int i = 0; i < 8; ++i, bits >>= 5)
      letters[i] = "abcdefghijklmnopqrstuvwxyz012345"[bits & 31];
    const int descriptor =
        open(temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat created;
    if (fstat(descriptor, &created) != 0) {
      close(descriptor);
      unlink(temporary);
      return -1;
    }
    // A file that is replaced keeps its permissions, as when it is rewritten
    // in place.
    if (replacing) fchmod(descriptor, existing.st_mode & 0777);
    *identity = IdentityOf(created);
    return descriptor;
  }
  errno = EEXIST;
  return -1;
}

bool Rename(const char* from, const char* to, bool* replacedLeft) {
  *replacedLeft = false;
#if defined(RENAME_EXCHANGE) && !defined(__EMSCRIPTEN__)
  // Renaming over a file makes a file system that allocates blocks late
  // (ext4) write the new file out at once, and the replaced file then costs
  // several times more to free: tens of milliseconds for a large file that
  // is replaced at every compile. Exchanging the two names replaces the name
  // in one step too, without that. Nothing at `to` yet, or a file system
  // that cannot exchange names, takes the plain rename.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
    struct stat replaced;
    // Gone already (someone removed the hidden name): nothing to remove.
    if (lstat(from, &replaced) != 0) return true;
    if (!S_ISDIR(replaced.st_mode)) {
      *replacedLeft = true;
      return true;
    }
    // A directory put at the name meanwhile: it goes back, and the rename
    // fails as a rename over a directory does.
    renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
    errno = EISDIR;
    return false;
  }
#endif
  return std::rename(from, to) == 0;
}

void Remove(const char* path) {
  unlink(path);
}

void Close(int descriptor) {
  close(descriptor);
}

}  // namespace file_system
