#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fuzz {
namespace {

std::string& ScratchDirectory() {
  static std::string directory;
  return directory;
}

bool outputKept = false;
int savedOutput = -1;

void RemoveScratchDirectory() {
  EmptyScratchDirectory();
  rmdir(ScratchDirectory().c_str());
}

}  // namespace

void Initialize() {
  if (!ScratchDirectory().empty()) return;
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/veldrin-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  ScratchDirectory() = pattern;
  std::atexit(RemoveScratchDirectory);
  // VELDRIN_FUZZ_OUTPUT=1 keeps the output, for looking at a reproducer.
  const char* keep = std::getenv("VELDRIN_FUZZ_OUTPUT");
  outputKept = keep != nullptr && keep[0] == '1';
  if (outputKept) return;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

void BeginSilence() {
  if (!outputKept) return;
  std::fflush(stdout);
  savedOutput = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
}

void EndSilence() {
  if (!outputKept) return;
  std::fflush(stdout);
  dup2(savedOutput, STDOUT_FILENO);
  close(savedOutput);
}

void WriteScratchFile(const char* name, std::string_view content) {
  const std::string path = ScratchDirectory() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

void EmptyScratchDirectory() {
  DIR* directory = opendir(ScratchDirectory().c_str());
  if (directory == nullptr) return;
  while (const dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unlinkat(dirfd(directory), entry->d_name, 0);
  }
  closedir(directory);
}

std::vector<std::string_view> Split(const uint8_t* data, size_t size, size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> split;
  while (split.size() + 1 < parts) {
    const size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    split.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  split.push_back(rest);
  split.resize(parts);
  return split;
}

}  // namespace fuzz

extern "C" FILE* VeldrinFuzzOpen(const char* path, const char* mode) {
  if (path[0] == '\0') return std::fopen(path, mode);
  if (std::strchr(path, '/') != nullptr) {
    errno = EACCES;
    return nullptr;
  }
  const std::string confined = fuzz::ScratchDirectory() + "/" + path;
  return std::fopen(confined.c_str(), mode);
}
