#ifndef VELDRIN_RUNNER_RECORDED_INPUT_H_
#define VELDRIN_RUNNER_RECORDED_INPUT_H_

#include <cstdio>
#include <string>

// The program's input, read through a stream that keeps every byte read, so
// that a run can be made again with the same input.
class RecordedInput {
 public:
  // Reads the descriptor of `input`; null makes no stream.
  explicit RecordedInput(FILE* input);
  ~RecordedInput();
  RecordedInput(const RecordedInput&) = delete;
  RecordedInput& operator=(const RecordedInput&) = delete;

  // The stream to read, or null when it cannot be made (read `input` then).
  FILE* file() const { return stream_; }
  // The bytes read so far.
  const std::string& bytes() const { return bytes_; }

 private:
  int descriptor_ = -1;
  FILE* stream_ = nullptr;
  std::string bytes_;
};

#endif  // VELDRIN_RUNNER_RECORDED_INPUT_H_
