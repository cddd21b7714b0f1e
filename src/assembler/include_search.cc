#include "assembler/include_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

// Set by the build: the installed library's directory, and the same
// directory relative to the directory the programs are installed into.
#ifndef VELDRIN_LIBRARY_DIR
#define VELDRIN_LIBRARY_DIR ""
#endif
#ifndef VELDRIN_LIBRARY_FROM_BINDIR
#define VELDRIN_LIBRARY_FROM_BINDIR ""
#endif

namespace {

bool IsDirectory(const std::string& path) {
  struct stat found;
  return stat(path.c_str(), &found) == 0 && S_ISDIR(found.st_mode);
}

// The directory of the running program, from /proc; empty where there is
// none.
std::string ProgramDirectory() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return "";
  const std::string_view program(buffer, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(program.substr(0, slash));
}

}  // namespace

std::string InstalledLibraryDirectory() {
  const std::string_view relative = VELDRIN_LIBRARY_FROM_BINDIR;
  if (!relative.empty()) {
    const std::string programDirectory = ProgramDirectory();
    if (!programDirectory.empty()) {
      const std::string beside = programDirectory + "/" + std::string(relative);
      // The resolved path names the directory in the diagnostics as the
      // user knows it, without "bin/..".
      if (char* resolved = realpath(beside.c_str(), nullptr); resolved != nullptr) {
        std::string directory = resolved;
        std::free(resolved);
        if (IsDirectory(directory)) return directory;
      }
    }
  }
  return VELDRIN_LIBRARY_DIR;
}

std::vector<std::string> IncludeSearchList(const std::vector<std::string>& first) {
  std::vector<std::string> list = first;
  if (const char* variable = std::getenv(kIncludePathVariable); variable != nullptr) {
    const std::string_view directories = variable;
    size_t start = 0;
    while (start <= directories.size()) {
      size_t end = directories.find(':', start);
      if (end == std::string_view::npos) end = directories.size();
      if (end > start) list.emplace_back(directories.substr(start, end - start));
      start = end + 1;
    }
  }
  std::string installed = InstalledLibraryDirectory();
  if (!installed.empty()) list.push_back(std::move(installed));
  return list;
}
