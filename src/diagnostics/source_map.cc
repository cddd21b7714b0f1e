/*
 * Records which file and line each stretch of the intermediate text came from, and maps an offset
 * back to them. The runs must be started in ascending order of offset, since Locate searches them
 * by halves. Running out of memory in AddFile or StartRun sets `broken_`, after which lookups give
 * no place until Clear.
 */
#include "diagnostics/source_map.h"

#include <algorithm>
#include <cstring>
#include <new>

void SourceMap::Clear(std::string_view intermediate) {
  files_.clear();
  runs_.clear();
  lastRun_ = SIZE_MAX;
  broken_ = false;
  try {
    intermediate_.assign(intermediate);
  } catch (const std::bad_alloc&) {
    intermediate_.clear();
  }
}

int32_t SourceMap::AddFile(std::string_view path, int32_t parent, int32_t parentLine) {
  if (broken_) return -1;
  try {
    files_.push_back(File{std::string(path), parent, parentLine});
  } catch (const std::bad_alloc&) {
    broken_ = true;
    return -1;
  }
  return static_cast<int32_t>(files_.size() - 1);
}

void SourceMap::StartRun(int64_t offset, int32_t file, int32_t line, int32_t columnBase) {
  if (broken_) return;
  if (!runs_.empty() && runs_.back().offset == offset) runs_.pop_back();
  try {
    runs_.push_back(Run{offset, file, line, columnBase});
  } catch (const std::bad_alloc&) {
    broken_ = true;
  }
  // The entry under a remembered index may just have been replaced, so the remembered lookup is
  // dropped.
  lastRun_ = SIZE_MAX;
}

SourceMap::Position SourceMap::Locate(const char* text, int64_t size, int64_t offset) const {
  Position position;
  if (broken_ || text == nullptr || offset < 0 || offset > size) return position;
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), offset,
                                      [](int64_t at, const Run& run) { return at < run.offset; });
  if (after == runs_.begin()) return position;
  const size_t index = static_cast<size_t>(after - runs_.begin()) - 1;
  const Run& run = runs_[index];

  int64_t from = run.offset;
  int32_t line = run.line;
  int64_t lineStart = run.offset;
  // Line breaks are counted forward only, so an earlier offset starts again at the run.
  if (index == lastRun_ && offset >= lastOffset_) {
    from = lastOffset_;
    line = lastLine_;
    lineStart = lastLineStart_;
  }
  for (const char* p = text + from; p < text + offset;) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(text + offset - p));
    if (found == nullptr) break;
    p = static_cast<const char*>(found) + 1;
    ++line;
    lineStart = p - text;
  }
  lastRun_ = index;
  lastOffset_ = offset;
  lastLine_ = line;
  lastLineStart_ = lineStart;

  position.file = run.file;
  position.line = line;
  position.lineStart = lineStart;
  // Only the run's first line can begin inside a physical line.
  position.columnBase = lineStart == run.offset ? run.columnBase : 0;
  if (index + 1 < runs_.size()) {
    const Run& next = runs_[index + 1];
    if (next.file == run.file && next.line == line) position.pieceEnd = next.columnBase;
  }
  // With a run at offset 90, `columnBase` 100 and offset 94, the column is 4 + 100 + 1 = 105.
  position.column = static_cast<int32_t>(offset - lineStart) + position.columnBase + 1;
  return position;
}
