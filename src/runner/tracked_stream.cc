#include "runner/tracked_stream.h"

TrackedStream::TrackedStream(FILE* target, FILE* flushFirst, bool buffered)
    : target_(target), flushFirst_(flushFirst) {
  cookie_io_functions_t functions = {};
  functions.write = &TrackedStream::Write;
  file_ = fopencookie(this, "w", functions);
  opened_ = file_ != nullptr;
  if (opened_) std::setvbuf(file_, nullptr, buffered ? _IOFBF : _IONBF, buffered ? 1 << 16 : 0);
}

TrackedStream::~TrackedStream() {
  Close();
}

void TrackedStream::EndLine() {
  if (file_ == nullptr) return;
  std::fflush(file_);
  if (lineOpen_) std::fputc('\n', file_);
}

bool TrackedStream::Close() {
  if (file_ != nullptr) {
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
  }
  return opened_ && !failed_;
}

ssize_t TrackedStream::Write(void* cookie, const char* data, size_t size) {
  auto* stream = static_cast<TrackedStream*>(cookie);
  if (size == 0) return 0;
  if (stream->flushFirst_ != nullptr) std::fflush(stream->flushFirst_);
  if (std::fwrite(data, 1, size, stream->target_) != size || std::fflush(stream->target_) != 0) {
    stream->failed_ = true;
    return -1;
  }
  stream->lineOpen_ = data[size - 1] != '\n';
  return static_cast<ssize_t>(size);
}
