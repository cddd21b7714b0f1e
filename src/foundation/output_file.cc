#include "foundation/output_file.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Reads the bytes [from, to) of the file into the same place of `buffer`.
bool ReadRange(int descriptor, char* buffer, int64_t from, int64_t to) {
  while (from < to) {
    const int64_t count =
        file_system::ReadAt(descriptor, buffer + from, static_cast<size_t>(to - from), from);
    if (count <= 0) return false;
    from += count;
  }
  return true;
}

// The second half of a file read back on a thread of its own.
struct HalfRead {
  int descriptor;
  char* buffer;
  int64_t from;
  int64_t to;
  bool read;
};

void ReadHalf(void* context) {
  HalfRead& half = *static_cast<HalfRead*>(context);
  half.read = ReadRange(half.descriptor, half.buffer, half.from, half.to);
}

// Removes the file named by `context`.
void RemoveFile(void* context) {
  file_system::Remove(static_cast<const char*>(context));
}

}  // namespace

OutputFile::~OutputFile() {
  if (open_) Close();
  if (descriptor_ >= 0) file_system::Close(descriptor_);
}

bool OutputFile::Create(const char* path, FileOverlay* overlay) {
  remover_.Wait();
  if (overlay != nullptr && overlay->writesInMemory) return CreateInMemory(path, *overlay);
  memory_.reset();
  replacedMemory_.reset();
  overlay_ = nullptr;
  const size_t length = std::strlen(path);
  if ((buffer_.data() == nullptr && !buffer_.Allocate(kFirstBufferSize)) ||
      !path_.Allocate(length + 1) ||
      !temporary_.Allocate(length + file_system::kTemporaryNameExtra)) {
    errno = ENOMEM;
    return false;
  }
  std::memcpy(path_.data(), path, length);
  if (descriptor_ >= 0) file_system::Close(descriptor_);
  descriptor_ = file_system::CreateBeside(path, temporary_.data(), &identity, &replaced);
  open_ = descriptor_ >= 0;
  failed_ = false;
  buffered_ = 0;
  written_ = 0;
  return open_;
}

bool OutputFile::CreateInMemory(const char* path, FileOverlay& overlay) {
  if (descriptor_ >= 0) file_system::Close(descriptor_);
  descriptor_ = -1;
  open_ = false;
  failed_ = false;
  buffered_ = 0;
  written_ = 0;
  memory_.reset();
  replacedMemory_.reset();
  const size_t length = std::strlen(path);
  if (!path_.Allocate(length + 1)) {
    errno = ENOMEM;
    return false;
  }
  std::memcpy(path_.data(), path, length);
  try {
    memory_ = std::make_shared<std::string>();
    replacedMemory_ = overlay.Share(path);
  } catch (const std::bad_alloc&) {
    memory_.reset();
    errno = ENOMEM;
    return false;
  }
  overlay_ = &overlay;
  identity = FileOverlay::IdentityOf(*memory_);
  // What a reader of the name sees until the file is closed: the overlay's
  // file, else the disk's.
  replaced = {};
  if (replacedMemory_ != nullptr) {
    replaced = FileOverlay::IdentityOf(*replacedMemory_);
  } else {
    const int descriptor = file_system::OpenRegularFile(path, &replaced);
    if (descriptor >= 0) file_system::Close(descriptor);
  }
  open_ = true;
  return true;
}

bool OutputFile::Flush() {
  if (buffered_ > 0 && !failed_)
    failed_ = !file_system::WriteAll(descriptor_, buffer_.data(), buffered_);
  buffered_ = 0;
  return !failed_;
}

bool OutputFile::Write(const char* data, size_t count) {
  if (failed_ || !open_) return false;
  written_ += static_cast<int64_t>(count);
  if (memory_ != nullptr) {
    try {
      memory_->append(data, count);
    } catch (const std::bad_alloc&) {
      failed_ = true;
      errno = ENOMEM;
    }
    return !failed_;
  }
  if (count <= buffer_.size() - buffered_) {
    std::memcpy(buffer_.data() + buffered_, data, count);
    buffered_ += count;
    return true;
  }
  if (!Flush()) return false;
  if (buffer_.size() < kBufferSize) {
    ByteBlock larger;
    if (larger.Allocate(2 * buffer_.size(), 2 * buffer_.size())) buffer_.Swap(larger);
  }
  // Half a buffer or more goes out from where it is: copying it first would
  // cost more than the one more write.
  if (count >= buffer_.size() / 2) {
    failed_ = !file_system::WriteAll(descriptor_, data, count);
    return !failed_;
  }
  std::memcpy(buffer_.data(), data, count);
  buffered_ = count;
  return true;
}

bool OutputFile::Close() {
  if (!open_) return false;
  open_ = false;
  if (memory_ != nullptr) return CloseInMemory();
  const bool written = Flush();
  // The error of a failed write is the one to tell, whatever the renaming
  // tried meanwhile.
  const int writeError = errno;
  bool replacedLeft = false;
  if (!file_system::Rename(temporary_.data(), path_.data(), &replacedLeft)) {
    file_system::Remove(temporary_.data());
    return false;
  }
  // The replaced file goes while the caller reads the new one back: freeing
  // the pages of a large file takes milliseconds.
  if (replacedLeft && !remover_.Start(RemoveFile, temporary_.data()))
    file_system::Remove(temporary_.data());
  if (!written) errno = writeError;
  return written;
}

bool OutputFile::CloseInMemory() {
  replacedMemory_.reset();
  try {
    overlay_->Put(path_.data(), memory_);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  if (failed_) errno = ENOMEM;
  return !failed_;
}

bool OutputFile::ReadBack(char* buffer) const {
  if (memory_ != nullptr) {
    if (failed_ || static_cast<int64_t>(memory_->size()) != written_) return false;
    if (!memory_->empty()) std::memcpy(buffer, memory_->data(), memory_->size());
    return true;
  }
  if (descriptor_ < 0 || failed_) return false;
  bool read = false;
  if (written_ >= kReadInTwoFrom) {
    // On two cores the copy and the faulting in of a large block take about
    // half the time. The halves meet on a page boundary, so that no page is
    // written by both.
    BackgroundTask reader;
    HalfRead second{descriptor_, buffer, written_ / 2 / 4096 * 4096, written_, false};
    if (reader.Start(ReadHalf, &second)) {
      read = ReadRange(descriptor_, buffer, 0, second.from);
      reader.Wait();
      return read && second.read && file_system::Size(descriptor_) == written_;
    }
  }
  read = ReadRange(descriptor_, buffer, 0, written_);
  return read && file_system::Size(descriptor_) == written_;
}
