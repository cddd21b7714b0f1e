#ifndef VELDRIN_FOUNDATION_INPUT_FILE_H_
#define VELDRIN_FOUNDATION_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/byte_block.h"
#include "foundation/file_overlay.h"
#include "foundation/file_system.h"

// A source file, read through a block of its own, or straight from memory
// when a FileOverlay holds it. Only a regular file is opened, and nothing ever
// waits: a FIFO, a device or a file whose data is not ready fails to open or
// to read instead of hanging the compile.
class InputFile {
 public:
  // The block starts small and doubles, up to kBlockSize, while reads fill
  // it whole: a short file costs little memory, a long one few reads.
  static constexpr size_t kFirstBlockSize = VELDRIN_FIRST_FILE_BLOCK_SIZE;
  static constexpr size_t kBlockSize = size_t{1} << 20;

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  // Opens `path` for reading, closing what was open before: the overlay's
  // file when `overlay` holds one of that path, read in place as one block,
  // else the file on disk. Returns false when it cannot be opened, is no
  // regular file or no block can be had (errno is then ENOMEM).
  bool Open(const char* path, const FileOverlay* overlay = nullptr);

  // Closes the file; the block is kept for the next one. Nothing is left to
  // read.
  void Close();
  // Closes the file and gives its block back.
  void Release() {
    Close();
    ByteBlock none;
    block_.Swap(none);
  }

  // Reads the next piece of a line into `buffer` as fgets does: at most
  // `capacity` - 1 bytes, up to and including the first line feed, then a
  // NUL. Returns false at the end of the file, and after a read error, which
  // sets `failed` (a piece cut short by the error is not returned).
  bool ReadPiece(char* buffer, size_t capacity);

  // The bytes of the block not yet consumed: sets `*bytes` and `*count` and
  // returns true, reading the next block when the current one is used up.
  // Returns false at the end of the file or after an error. Nothing is
  // consumed (Skip does).
  bool PeekBlock(const char** bytes, size_t* count);
  // Consumes `count` bytes that PeekBlock has shown.
  void Skip(size_t count) { position_ += count; }

  // The next byte (0 to 255), or -1 at the end of the file or after an error.
  int Get();
  // Steps back over the byte that Get returned last.
  void Unget() {
    if (position_ > 0) --position_;
  }

  // Set by the first read that fails, with its errno.
  bool failed = false;
  int error = 0;
  // The open file, as the file system tells it apart from others.
  file_system::FileIdentity identity;

 private:
  // Reads the next block. Returns false at the end of the file or on error.
  bool Fill();

  int descriptor_ = -1;
  ByteBlock block_;
  // The overlay's file being read, or null.
  std::shared_ptr<const std::string> memory_;
  // The bytes between position_ and end_: the block's, or the overlay file's.
  const char* data_ = nullptr;
  size_t position_ = 0;
  size_t end_ = 0;
};

#endif  // VELDRIN_FOUNDATION_INPUT_FILE_H_
