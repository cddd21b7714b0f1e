#include "foundation/file_overlay.h"

#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

void FileOverlay::Set(std::string_view path, std::string content) {
  Put(path, std::make_shared<const std::string>(std::move(content)));
}

void FileOverlay::Put(std::string_view path, std::shared_ptr<const std::string> content) {
  files_[Normalised(path)] = std::move(content);
}

void FileOverlay::Remove(std::string_view path) {
  files_.erase(Normalised(path));
}

const std::string* FileOverlay::Find(std::string_view path) const {
  return Share(path).get();
}

std::shared_ptr<const std::string> FileOverlay::Share(std::string_view path) const {
  // A compile without files in memory pays no normalisation per file opened.
  if (files_.empty()) return nullptr;
  const auto found = files_.find(Normalised(path));
  return found == files_.end() ? nullptr : found->second;
}

file_system::FileIdentity FileOverlay::IdentityOf(const std::string& content) {
  // The bytes of a file live as long as anyone reads it, and no two live
  // files share them: their address tells the file apart, as an inode does.
  file_system::FileIdentity identity;
  identity.inode = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&content));
  identity.inMemory = true;
  return identity;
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
