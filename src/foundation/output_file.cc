#include "foundation/output_file.h"

#include <cerrno>
#include <cstring>

#if VELDRIN_THREADS
#include <pthread.h>
#include <signal.h>

#include <new>
#include <system_error>
#include <thread>
#endif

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

// Reads [0, size) with the second half on a thread of its own: on two cores
// the copy and the faulting in of a large block take about half the time.
// Sets `*read` and returns true, or returns false, having read nothing, when
// no thread can be had.
#if VELDRIN_THREADS
bool ReadInTwo(int descriptor, char* buffer, int64_t size, bool* read) {
  // The halves meet on a page boundary, so that no page is written by both.
  const int64_t half = size / 2 / 4096 * 4096;
  bool second = false;
  std::thread reader;
  // Signals stay with the thread that handles them: the reader blocks all.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    reader = std::thread([&] { second = ReadRange(descriptor, buffer, half, size); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!reader.joinable()) return false;
  const bool first = ReadRange(descriptor, buffer, 0, half);
  reader.join();
  *read = first && second;
  return true;
}
#else
bool ReadInTwo(int, char*, int64_t, bool*) {
  return false;
}
#endif

}  // namespace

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
  bool read = false;
  if (written_ < kReadInTwoFrom || !ReadInTwo(descriptor_, buffer, written_, &read))
    read = ReadRange(descriptor_, buffer, 0, written_);
  return read && file_system::Size(descriptor_) == written_;
}
