#ifndef VELDRIN_SHELL_LINE_READER_H_
#define VELDRIN_SHELL_LINE_READER_H_

#include <cstdio>

// A command line: at most 255 characters and a terminating NUL.
inline constexpr int kCommandLineSize = 256;

// Where the monitor's commands come from.
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  virtual ~LineReader() = default;

  // Shows `prompt`, waits for one line and stores its first 255 characters,
  // without the line end, NUL-terminated in `line`. Returns false at the end of
  // the input, when no character was left to read.
  virtual bool ReadLine(const char* prompt, char* line) = 0;
};

// Reads plain lines from a stream. The prompt goes to standard output, which
// is flushed first so that it is visible before the read. The rest of an
// overlong line is discarded; a carriage return before the line feed is
// removed with it; a last line without a line end still counts.
class StreamLineReader : public LineReader {
 public:
  explicit StreamLineReader(FILE* input) : input_(input) {}
  bool ReadLine(const char* prompt, char* line) override;

 private:
  FILE* input_;
};

#endif  // VELDRIN_SHELL_LINE_READER_H_
