#ifndef VELDRIN_FOUNDATION_FILE_OVERLAY_H_
#define VELDRIN_FOUNDATION_FILE_OVERLAY_H_

#include <string>
#include <string_view>
#include <unordered_map>

// Files held in memory that take the place of the files on disk with the same
// path, for a compile of text that is not saved (an editor's buffer) or that
// must write nothing. A path given to a compile is looked up here first, then
// on disk. Paths are compared after lexical normalisation: a relative path is
// taken from the working directory, "." and empty components are dropped and
// ".." removes the component before it, so "./a.asm", "a.asm" and
// "/work/dir/a.asm" (run from /work/dir) are one file. No link is followed.
class FileOverlay {
 public:
  FileOverlay() = default;
  FileOverlay(const FileOverlay&) = delete;
  FileOverlay& operator=(const FileOverlay&) = delete;

  // Holds `content` (any bytes) as the file `path`, replacing what the
  // overlay held there.
  void Set(std::string_view path, std::string content);
  // Forgets the file `path`; the disk's file of that name shows again.
  void Remove(std::string_view path);
  // The content held for `path`, or null when the overlay holds no such file.
  const std::string* Find(std::string_view path) const;

  // With this set, a file that a compile writes (the intermediate file) is
  // kept here under its path instead of being written to disk.
  bool writesInMemory = false;

  // `path` as the overlay compares it.
  static std::string Normalised(std::string_view path);

 private:
  std::unordered_map<std::string, std::string> files_;
};

#endif  // VELDRIN_FOUNDATION_FILE_OVERLAY_H_
