#ifndef VELDRIN_DEBUGGER_SOURCE_LINES_H_
#define VELDRIN_DEBUGGER_SOURCE_LINES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The lines of source files, read once each, for showing statements where
// they were written.
class SourceLines {
 public:
  // Line `line` (1-based) of the file `path`, without its line end; empty
  // when the file cannot be read or has no such line.
  const std::string& Line(const std::string& path, int32_t line);
  // Every line of the file `path`.
  const std::vector<std::string>& Lines(const std::string& path);

 private:
  std::map<std::string, std::vector<std::string>> files_;
  const std::string empty_;
};

#endif  // VELDRIN_DEBUGGER_SOURCE_LINES_H_
