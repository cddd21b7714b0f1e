#ifndef VELDRIN_FOUNDATION_OUTPUT_FILE_H_
#define VELDRIN_FOUNDATION_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/background_task.h"
#include "foundation/byte_block.h"
#include "foundation/file_overlay.h"
#include "foundation/file_system.h"

// A file written whole under a name: the bytes go to a new file in the same
// directory, which is renamed over the name when it is closed. Whatever the
// name was (a link to a source, a hard link, a file someone else is writing),
// nothing it leads to is truncated or written. The file stays open after it
// is closed under its name, so that it can be read back exactly as written,
// whatever happens to the name meanwhile. For an overlay that writes in
// memory, the file is built in memory instead and closing puts it into the
// overlay under its name; nothing is written to disk.
class OutputFile {
 public:
  // The buffer starts small and doubles, up to kBufferSize, each time a
  // write does not fit in it.
  static constexpr size_t kFirstBufferSize = VELDRIN_FIRST_FILE_BLOCK_SIZE;
  static constexpr size_t kBufferSize = size_t{1} << 20;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes the file under its name if that has not been done yet.
  ~OutputFile();

  // Creates the new file that is to replace `path`. Returns false when
  // `path` names something other than a regular file or a link, when its
  // directory takes no new file, or when memory runs out (errno is then
  // ENOMEM). With an `overlay` whose writesInMemory is set, the file is kept
  // in memory, to replace the overlay's file `path` (or show in place of the
  // disk's); only memory that runs out fails it, and the overlay must last
  // until the file is closed.
  bool Create(const char* path, FileOverlay* overlay = nullptr);

  // Adds `count` bytes to the file. Returns false once a write has failed.
  bool Write(const char* data, size_t count);

  // Writes out what is buffered and gives the file its name, whatever was
  // written before. Returns false when a write or the renaming failed (the
  // new file is then removed if it could not be named). A file in memory
  // goes into the overlay.
  bool Close();

  // Reads the whole file back into `buffer`, which holds size() bytes; a
  // file of kReadInTwoFrom bytes or more in two halves at once, the second on
  // a thread of its own, where a thread can be had. Returns false unless
  // exactly size() bytes come back and the file still has that size.
  static constexpr int64_t kReadInTwoFrom = int64_t{8} << 20;
  bool ReadBack(char* buffer) const;

  // Bytes written so far.
  int64_t size() const { return written_; }
  // True from Create to Close.
  bool IsOpen() const { return open_; }

  // The new file, as the file system tells it apart from others, and the
  // regular file that the name held when it was created (all zero if none):
  // for a file in memory, the overlay's file of that name, else the disk's.
  file_system::FileIdentity identity;
  file_system::FileIdentity replaced;

 private:
  // Writes out the buffer.
  bool Flush();
  // Create and Close of a file built in memory.
  bool CreateInMemory(const char* path, FileOverlay& overlay);
  bool CloseInMemory();

  int descriptor_ = -1;
  bool open_ = false;
  bool failed_ = false;
  ByteBlock buffer_;
  size_t buffered_ = 0;
  int64_t written_ = 0;
  // The name to give the file, and its name until then.
  ByteBlock path_;
  ByteBlock temporary_;
  // The file built in memory and the overlay it goes to, or null; and, until
  // it is closed, the overlay's file that it replaces, kept so that no other
  // file takes its identity meanwhile.
  std::shared_ptr<std::string> memory_;
  FileOverlay* overlay_ = nullptr;
  std::shared_ptr<const std::string> replacedMemory_;
  // Removes the file that the name held, left under the temporary name
  // (declared after it, so that it is done before the name goes).
  BackgroundTask remover_;
};

#endif  // VELDRIN_FOUNDATION_OUTPUT_FILE_H_
