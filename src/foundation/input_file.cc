/*
 * Serves a file's bytes through a window, data_ from position_ to end_, laid over the read block
 * or directly over the overlay's string. The readers consume from it and call Fill only when it is
 * empty. Fill overwrites the block from its start, so pointers got from PeekBlock must not be used
 * after a later refill.
 */
#include "foundation/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

bool InputFile::Open(const char* path, const FileOverlay* overlay) {
  // Empties the window and resets descriptor_ first, so that a failed open leaves nothing to read.
  Close();
  failed = false;
  error = 0;
  if (overlay != nullptr) {
    try {
      memory_ = overlay->Share(path);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return false;
    }
    if (memory_ != nullptr) {
      // The whole file is the one block; Fill finds nothing after it.
      identity = FileOverlay::IdentityOf(*memory_);
      data_ = memory_->data();
      end_ = memory_->size();
      return true;
    }
  }
  if (block_.data() == nullptr && !block_.Allocate(kFirstBlockSize)) {
    errno = ENOMEM;
    return false;
  }
  descriptor_ = file_system::OpenRegularFile(path, &identity);
  return descriptor_ >= 0;
}

void InputFile::Close() {
  if (descriptor_ >= 0) file_system::Close(descriptor_);
  descriptor_ = -1;
  memory_.reset();
  data_ = nullptr;
  position_ = 0;
  end_ = 0;
}

bool InputFile::Fill() {
  if (descriptor_ < 0 || failed) return false;
  // Every byte of the block has been consumed: it may be replaced.
  if (end_ == block_.size() && block_.size() < kBlockSize) {
    ByteBlock larger;
    // Failing to get the larger block is no error: reading goes on with the present one.
    if (larger.Allocate(2 * block_.size(), 2 * block_.size())) block_.Swap(larger);
  }
  const int64_t count = file_system::Read(descriptor_, block_.data(), block_.size());
  if (count < 0) {
    failed = true;
    error = errno;
  }
  if (count <= 0) return false;
  data_ = block_.data();
  position_ = 0;
  end_ = static_cast<size_t>(count);
  return true;
}

bool InputFile::ReadPiece(char* buffer, size_t capacity) {
  size_t stored = 0;
  // One byte is kept for the NUL: with a capacity of 5, "abcdef\n" comes as "abcd", then "ef\n". A
  // line that crosses blocks is joined here, across refills.
  while (stored + 1 < capacity) {
    if (position_ == end_ && !Fill()) break;
    const char* start = data_ + position_;
    const size_t available = std::min(end_ - position_, capacity - 1 - stored);
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t taken = feed == nullptr ? available : static_cast<size_t>(feed - start) + 1;
    std::memcpy(buffer + stored, start, taken);
    stored += taken;
    position_ += taken;
    if (feed != nullptr) break;
  }
  if (failed) return false;
  buffer[stored] = '\0';
  return stored > 0;
}

bool InputFile::PeekBlock(const char** bytes, size_t* count) {
  if (position_ == end_ && !Fill()) return false;
  *bytes = data_ + position_;
  *count = end_ - position_;
  return true;
}

int InputFile::Get() {
  if (position_ == end_ && !Fill()) return -1;
  // The cast keeps a byte 0xFF (255) distinct from the -1 that marks the end.
  return static_cast<unsigned char>(data_[position_++]);
}
