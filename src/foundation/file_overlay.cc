#include "foundation/file_overlay.h"

#include <unistd.h>

#include <utility>
#include <vector>

void FileOverlay::Set(std::string_view path, std::string content) {
  files_[Normalised(path)] = std::move(content);
}

void FileOverlay::Remove(std::string_view path) {
  files_.erase(Normalised(path));
}

const std::string* FileOverlay::Find(std::string_view path) const {
  if (files_.empty()) return nullptr;
  const auto found = files_.find(Normalised(path));
  return found == files_.end() ? nullptr : &found->second;
}

std::string FileOverlay::Normalised(std::string_view path) {
  std::string full;
  if (!path.starts_with('/')) {
    char directory[4096];
    if (getcwd(directory, sizeof directory) != nullptr) full = directory;
    full += '/';
  }
  full += path;
  std::vector<std::string_view> parts;
  const std::string_view all = full;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('/', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view part = all.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normalised;
  for (const std::string_view part : parts) {
    normalised += '/';
    normalised += part;
  }
  return normalised.empty() ? "/" : normalised;
}
