/*
 * Loads a whole file on first request and answers later ones from memory, so later edits go
 * unseen.
 */
#include "debugger/source_lines.h"

#include <fstream>

const std::vector<std::string>& SourceLines::Lines(const std::string& path) {
  const auto found = files_.find(path);
  if (found != files_.end()) return found->second;
  // Added before the open, so an unreadable file stays cached as having no lines.
  std::vector<std::string>& lines = files_[path];
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

const std::string& SourceLines::Line(const std::string& path, int32_t line) {
  const std::vector<std::string>& lines = Lines(path);
  if (line <= 0 || static_cast<size_t>(line) > lines.size()) return empty_;
  return lines[static_cast<size_t>(line - 1)];
}
