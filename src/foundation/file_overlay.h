#ifndef VELDRIN_FOUNDATION_FILE_OVERLAY_H_
#define VELDRIN_FOUNDATION_FILE_OVERLAY_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/file_system.h"

// Files held in memory that take the place of the files on disk with the same
// path, for a compile of text that is not saved (an editor's buffer) or that
// must write nothing. A path given to a compile is looked up here first, then
// on disk. Paths are compared after lexical normalisation: a relative path is
// taken from the working directory, "." and empty components are dropped and
// ".." removes the component before it, so "./a.asm", "a.asm" and
// "/work/dir/a.asm" (run from /work/dir) are one file. No link is followed.
//
// Each file's bytes are shared with the readers that opened it: a file that
// is replaced or removed while a reader holds it stays as it was for that
// reader, as an open file on disk does. Set, Put and Remove throw
// std::bad_alloc when memory runs out; the lookups do too, and the files'
// readers and writers turn that into their own failure.
class FileOverlay {
 public:
  FileOverlay() = default;
  FileOverlay(const FileOverlay&) = delete;
  FileOverlay& operator=(const FileOverlay&) = delete;

  // Holds `content` (any bytes) as the file `path`, replacing what the
  // overlay held there.
  void Set(std::string_view path, std::string content);
  // As Set, with bytes that the caller may go on sharing (a file just
  // written in memory, which its writer reads back).
  void Put(std::string_view path, std::shared_ptr<const std::string> content);
  // Forgets the file `path`; the disk's file of that name shows again.
  void Remove(std::string_view path);
  // The content held for `path`, or null when the overlay holds no such file.
  // It stays valid until the file is replaced or removed.
  const std::string* Find(std::string_view path) const;
  // As Find, shared with the caller for as long as it keeps it.
  std::shared_ptr<const std::string> Share(std::string_view path) const;

  // With this set, a file that a compile writes (the intermediate file) is
  // kept here under its path instead of being written to disk.
  bool writesInMemory = false;

  // The identity of a file held in memory, whose bytes are `content`: one
  // that no file on disk has, and that no other file alive at the same time
  // has either.
  static file_system::FileIdentity IdentityOf(const std::string& content);

  // `path` as the overlay compares it.
  static std::string Normalised(std::string_view path);

 private:
  std::unordered_map<std::string, std::shared_ptr<const std::string>> files_;
};

#endif  // VELDRIN_FOUNDATION_FILE_OVERLAY_H_
