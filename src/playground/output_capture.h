#ifndef VELDRIN_PLAYGROUND_OUTPUT_CAPTURE_H_
#define VELDRIN_PLAYGROUND_OUTPUT_CAPTURE_H_

#include <string>

// Collects what the process writes to one descriptor (standard output or
// standard error) between Begin and End, whichever stdio stream or call wrote
// it, so that a front end can show the monitor's output byte for byte.
class OutputCapture {
 public:
  explicit OutputCapture(int descriptor) : descriptor_(descriptor) {}
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  ~OutputCapture();

  // Flushes every stdio stream and points the descriptor at a scratch file.
  // Returns false, leaving the descriptor as it was, when that fails.
  bool Begin();

  // Flushes every stdio stream, points the descriptor back where it was and
  // appends what was written to it since Begin to `text`.
  void End(std::string* text);

 private:
  int descriptor_;
  int saved_ = -1;
  int scratch_ = -1;
  std::string scratchPath_;
};

#endif  // VELDRIN_PLAYGROUND_OUTPUT_CAPTURE_H_
