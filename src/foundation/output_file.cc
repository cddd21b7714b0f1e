#include "foundation/output_file.h"

#include <cerrno>
#include <cstring>

OutputFile::~OutputFile() {
  if (open_) Close();
  if (descriptor_ >= 0) file_system::Close(descriptor_);
}

bool OutputFile::Create(const char* path) {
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

bool OutputFile::Flush() {
  if (buffered_ > 0 && !failed_)
    failed_ = !file_system::WriteAll(descriptor_, buffer_.data(), buffered_);
  buffered_ = 0;
  return !failed_;
}

bool OutputFile::Write(const char* data, size_t count) {
  if (failed_ || !open_) return false;
  written_ += static_cast<int64_t>(count);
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
  const bool written = Flush();
  // The error of a failed write is the one to tell, whatever the renaming
  // tried meanwhile.
  const int writeError = errno;
  if (!file_system::Rename(temporary_.data(), path_.data())) {
    file_system::Remove(temporary_.data());
    return false;
  }
  if (!written) errno = writeError;
  return written;
}

bool OutputFile::ReadBack(char* buffer) const {
  if (descriptor_ < 0 || failed_) return false;
  int64_t done = 0;
  while (done < written_) {
    const int64_t count =
        file_system::ReadAt(descriptor_, buffer + done, static_cast<size_t>(written_ - done), done);
    if (count <= 0) return false;
    done += count;
  }
  return file_system::Size(descriptor_) == written_;
}
