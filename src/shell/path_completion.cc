/*
 * Lists one directory's entries that can complete a typed path, and finds the beginning that a set
 * of texts share.
 */
#include "shell/path_completion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

std::vector<std::string> PathCompletions(std::string_view typed) {
  const size_t slash = typed.rfind('/');
  const std::string directoryPart(slash == std::string_view::npos ? ""
                                                                  : typed.substr(0, slash + 1));
  // "src/ma" splits into "src/" and "ma". After a closing '/' this part is empty, so every name
  // not beginning with '.' matches.
  const std::string_view start = typed.substr(directoryPart.size());

  std::vector<std::string> completions;
  DIR* directory = opendir(directoryPart.empty() ? "." : directoryPart.c_str());
  if (directory == nullptr) return completions;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.substr(0, start.size()) != start) continue;
    if (name[0] == '.' && (start.empty() || start[0] != '.')) continue;
    std::string path = directoryPart;
    path += name;
    // stat follows a link, so a link to a directory completes like one.
    struct stat status;
    // When stat fails, as on a link whose target is gone, the name is still offered, without a
    // '/'.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) path += '/';
    completions.push_back(std::move(path));
  }
  closedir(directory);
  std::sort(completions.begin(), completions.end());
  return completions;
}

std::string CommonPrefix(const std::vector<std::string>& texts) {
  if (texts.empty()) return "";
  std::string_view prefix = texts.front();
  for (const std::string& text : texts) {
    // The four-iterator form stops at the shorter text. "src/main.cc" and "src/machine/" leave
    // "src/ma".
    const auto differ = std::mismatch(prefix.begin(), prefix.end(), text.begin(), text.end());
    prefix = prefix.substr(0, static_cast<size_t>(differ.first - prefix.begin()));
  }
  return std::string(prefix);
}
