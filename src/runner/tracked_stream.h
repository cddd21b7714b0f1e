#ifndef VELDRIN_RUNNER_TRACKED_STREAM_H_
#define VELDRIN_RUNNER_TRACKED_STREAM_H_

#include <sys/types.h>

#include <cstdio>

// A stream that writes to a file descriptor and remembers whether its last
// byte left a line open. Before each write it flushes `flushFirst` (when
// given), so that what was written there earlier comes out first where both
// reach the same terminal or file.
class TrackedStream {
 public:
  // Opens the stream: with a buffer of its own when `buffered`, else passing
  // every write straight on.
  TrackedStream(int fd, FILE* flushFirst, bool buffered);
  TrackedStream(const TrackedStream&) = delete;
  TrackedStream& operator=(const TrackedStream&) = delete;
  ~TrackedStream();

  // The stream to write to; null when it could not be opened.
  FILE* file() const { return file_; }

  // Writes "\n" when the last byte written was not one; nothing when nothing
  // was written.
  void EndLine();

  // Flushes and closes the stream. Returns false when it could not be opened
  // or a write failed; error() then says why.
  bool Close();

  // The errno of the first failed write, or 0.
  int error() const { return error_; }

 private:
  static ssize_t Write(void* cookie, const char* data, size_t size);

  int fd_;
  FILE* flushFirst_;
  FILE* file_ = nullptr;
  bool opened_ = false;
  bool lineOpen_ = false;
  int error_ = 0;
};

#endif  // VELDRIN_RUNNER_TRACKED_STREAM_H_
