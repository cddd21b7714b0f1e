#ifndef VELDRIN_DIAGNOSTICS_SOURCE_MAP_H_
#define VELDRIN_DIAGNOSTICS_SOURCE_MAP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the lines of an intermediate text came from. The preprocessor writes
// one intermediate line per source line, the lines of an included file right
// after the including line, so every stretch of consecutive lines of one file
// is a run that needs a single entry: one per include boundary (and one per
// piece of a line too long to be read at once), nothing per line.
class SourceMap {
 public:
  // A file read for the compile: the source (parent -1) or an included file.
  struct File {
    std::string path;
    int32_t parent = -1;
    // The line of `parent` that includes this file.
    int32_t parentLine = 0;
  };

  // From `offset` of the intermediate text on, line after line, the lines of
  // `file` starting with `line`. The first of them begins `columnBase` bytes
  // into its physical line (a piece of a long line); the others at its start.
  struct Run {
    int64_t offset = 0;
    int32_t file = -1;
    int32_t line = 0;
    int32_t columnBase = 0;
  };

  // An offset of the intermediate text mapped back to its file.
  struct Position {
    int32_t file = -1;  // -1: the offset lies in no known file
    int32_t line = 0;
    // 1-based byte column in the physical line.
    int32_t column = 0;
    // The intermediate line that holds the offset, and where in the physical
    // line it begins.
    int64_t lineStart = 0;
    int32_t columnBase = 0;
    // Where in the physical line the next piece begins, when the
    // intermediate line is a piece of a long line that goes on in the next
    // intermediate line; 0: the physical line ends with this one.
    int32_t pieceEnd = 0;
  };

  // Forgets every file and run; names the intermediate file.
  void Clear(std::string_view intermediate = {});

  // Registers a file opened for reading. Returns its index, or -1 when memory
  // ran out; the map then locates nothing any more.
  int32_t AddFile(std::string_view path, int32_t parent, int32_t parentLine);

  // Starts a run at `offset`; a run that started at the same offset is
  // replaced, since it holds no line. Memory that runs out leaves a map that
  // locates nothing.
  void StartRun(int64_t offset, int32_t file, int32_t line, int32_t columnBase);

  // Maps `offset` of `text` (the intermediate text, `size` bytes) to a file
  // position: a binary search for the run, then the line breaks counted from
  // the run's start, or from the previous lookup when it lies between them,
  // so that lookups in ascending order cost the text's length once.
  Position Locate(const char* text, int64_t size, int64_t offset) const;

  const std::vector<File>& files() const { return files_; }
  const std::string& intermediate() const { return intermediate_; }

 private:
  std::vector<File> files_;
  std::vector<Run> runs_;
  std::string intermediate_;
  bool broken_ = false;
  // The previous lookup: its run, offset, line and line start.
  mutable size_t lastRun_ = SIZE_MAX;
  mutable int64_t lastOffset_ = 0;
  mutable int32_t lastLine_ = 0;
  mutable int64_t lastLineStart_ = 0;
};

#endif  // VELDRIN_DIAGNOSTICS_SOURCE_MAP_H_
