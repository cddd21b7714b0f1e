// The file calls of a compile, kept in memory for the fuzz targets: no input
// can reach a real file, and a compile costs no system call. The files are
// those that the target sets for an input (views of the input itself) and
// those that compiles write, up to a total that stands for a full disk.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_system.h"
#include "fuzz_support.h"

namespace {

// Bytes that the files written for one input may hold together; past them a
// write fails as on a full disk.
constexpr size_t kCapacity = size_t{32} << 20;
// Files that one input may create.
constexpr size_t kMaxFiles = 64;

struct File {
  std::string name;
  std::string_view given;  // the content of a file that the target set
  std::string written;     // the content of a file that a compile wrote
  bool isGiven = false;
  bool named = false;  // false once removed or renamed over

  std::string_view Content() const { return isGiven ? given : std::string_view(written); }
};

struct Descriptor {
  size_t file = 0;
  int64_t offset = 0;
  bool open = false;
};

// Reused from input to input, so that their strings keep their room.
std::vector<File> files;
size_t fileCount = 0;
std::vector<Descriptor> descriptors;
size_t writtenTotal = 0;

File* Find(const char* name) {
  for (size_t i = 0; i < fileCount; ++i) {
    if (files[i].named && files[i].name == name) return &files[i];
  }
  return nullptr;
}

File* NewFile(const char* name) {
  if (fileCount == kMaxFiles) return nullptr;
  if (files.size() == fileCount) files.emplace_back();
  File& file = files[fileCount++];
  file.name = name;
  file.given = {};
  file.written.clear();
  file.isGiven = false;
  file.named = true;
  return &file;
}

int NewDescriptor(const File* file) {
  size_t slot = 0;
  while (slot < descriptors.size() && descriptors[slot].open)
    ++slot;
  if (slot == descriptors.size()) descriptors.emplace_back();
  descriptors[slot] = {static_cast<size_t>(file - files.data()), 0, true};
  // Clear of the standard descriptors, as real ones would be.
  return static_cast<int>(slot) + 3;
}

Descriptor* Lookup(int descriptor) {
  const size_t slot = static_cast<size_t>(descriptor - 3);
  if (descriptor < 3 || slot >= descriptors.size() || !descriptors[slot].open) return nullptr;
  return &descriptors[slot];
}

file_system::FileIdentity IdentityOf(const File* file) {
  return {1, static_cast<uint64_t>(file - files.data()) + 1};
}

}  // namespace

namespace fuzz {

void ResetFiles() {
  fileCount = 0;
  writtenTotal = 0;
  for (Descriptor& d : descriptors)
    d.open = false;
}

void SetFile(const char* name, std::string_view content) {
  File* file = NewFile(name);
  if (file == nullptr) return;
  file->given = content;
  file->isGiven = true;
}

}  // namespace fuzz

namespace file_system {

int OpenRegularFile(const char* path, FileIdentity* identity) {
  const File* file = Find(path);
  if (file == nullptr) {
    errno = ENOENT;
    return -1;
  }
  *identity = IdentityOf(file);
  return NewDescriptor(file);
}

FILE* OpenRegularStream(const char* path) {
  const File* file = Find(path);
  if (file == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  const std::string_view content = file->Content();
  // fmemopen takes no empty buffer; an empty file has no line to give.
  if (content.empty()) return nullptr;
  return fmemopen(const_cast<char*>(content.data()), content.size(), "r");
}

int64_t Read(int descriptor, char* buffer, size_t size) {
  Descriptor* d = Lookup(descriptor);
  if (d == nullptr) {
    errno = EBADF;
    return -1;
  }
  const int64_t count = ReadAt(descriptor, buffer, size, d->offset);
  if (count > 0) d->offset += count;
  return count;
}

int64_t ReadAt(int descriptor, char* buffer, size_t size, int64_t offset) {
  const Descriptor* d = Lookup(descriptor);
  if (d == nullptr || offset < 0) {
    errno = EBADF;
    return -1;
  }
  const std::string_view content = files[d->file].Content();
  if (static_cast<size_t>(offset) >= content.size()) return 0;
  const size_t count = std::min(size, content.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, content.data() + offset, count);
  return static_cast<int64_t>(count);
}

bool WriteAll(int descriptor, const char* data, size_t size) {
  const Descriptor* d = Lookup(descriptor);
  if (d == nullptr || files[d->file].isGiven) {
    errno = EBADF;
    return false;
  }
  if (size > kCapacity - writtenTotal) {
    errno = ENOSPC;
    return false;
  }
  writtenTotal += size;
  files[d->file].written.append(data, size);
  return true;
}

int64_t Size(int descriptor) {
  const Descriptor* d = Lookup(descriptor);
  if (d == nullptr) return -1;
  return static_cast<int64_t>(files[d->file].Content().size());
}

int CreateBeside(const char* path, char* temporary, FileIdentity* identity,
                 FileIdentity* replaced) {
  const File* existing = Find(path);
  *replaced = existing != nullptr ? IdentityOf(existing) : FileIdentity{};
  const size_t length = std::strlen(path);
  std::memcpy(temporary, path, length);
  std::memcpy(temporary + length, ".~new", 6);
  const File* file = NewFile(temporary);
  if (file == nullptr) {
    errno = ENOSPC;
    return -1;
  }
  *identity = IdentityOf(file);
  return NewDescriptor(file);
}

bool Rename(const char* from, const char* to, bool* replacedLeft) {
  *replacedLeft = false;
  File* file = Find(from);
  if (file == nullptr) {
    errno = ENOENT;
    return false;
  }
  if (File* replaced = Find(to)) replaced->named = false;
  file->name = to;
  return true;
}

void Remove(const char* path) {
  if (File* file = Find(path)) file->named = false;
}

void Close(int descriptor) {
  if (Descriptor* d = Lookup(descriptor)) d->open = false;
}

}  // namespace file_system
