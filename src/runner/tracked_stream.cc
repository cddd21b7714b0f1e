/*
 * Builds a stdio stream over a descriptor with fopencookie: stdio hands the bytes to Write, which
 * records the line state and the first error that EndLine and Close rely on.
 */
#include "runner/tracked_stream.h"

#include <cerrno>

#include "foundation/file_system.h"

TrackedStream::TrackedStream(int fd, FILE* flushFirst, bool buffered)
    : fd_(fd), flushFirst_(flushFirst) {
  cookie_io_functions_t functions = {};
  functions.write = &TrackedStream::Write;
  file_ = fopencookie(this, "w", functions);
  opened_ = file_ != nullptr;
  if (!opened_) error_ = errno;
  if (opened_) std::setvbuf(file_, nullptr, buffered ? _IOFBF : _IONBF, buffered ? 1 << 16 : 0);
}

TrackedStream::~TrackedStream() {
  Close();
}

void TrackedStream::EndLine() {
  if (file_ == nullptr) return;
  // lineOpen_ changes only in Write, so buffered bytes must get there before the test.
  std::fflush(file_);
  if (lineOpen_) std::fputc('\n', file_);
}

bool TrackedStream::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  return opened_ && error_ == 0;
}

ssize_t TrackedStream::Write(void* cookie, const char* data, size_t size) {
  auto* stream = static_cast<TrackedStream*>(cookie);
  if (size == 0) return 0;
  // The first error sticks: later writes fail at once and leave its errno for Close and error().
  if (stream->error_ != 0) return -1;
  if (stream->flushFirst_ != nullptr) std::fflush(stream->flushFirst_);
  if (!file_system::WriteAll(stream->fd_, data, size)) {
    stream->error_ = errno;
    return -1;
  }
  stream->lineOpen_ = data[size - 1] != '\n';
  return static_cast<ssize_t>(size);
}
