// Helpers that tests of every subsystem share.

#ifndef VELDRIN_TESTS_TEST_UTIL_H_
#define VELDRIN_TESTS_TEST_UTIL_H_

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Declared only: the programs that run the monitor without GoogleTest share
// these helpers too.
namespace testing {
template <class ParamType>
struct TestParamInfo;
}  // namespace testing

// `piece` written `times` times in a row.
inline std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

// The bytes of the file at `path`; empty when it cannot be read. Sets
// `*opened`, when given, to whether it could be opened.
inline std::string ReadFile(const std::filesystem::path& path, bool* opened = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (opened != nullptr) *opened = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A new directory of this process's own in the directory for temporary files
// ($TMPDIR, else /tmp), named `prefix` and six random characters; it goes
// with everything in it when the object does, unless Keep was called.
// path() is empty when no directory could be made.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty() && !kept_) std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  // Leaves the directory in place, for a failure to be looked into.
  void Keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// The names in `directory`, sorted, so that a test sees any file left over.
inline std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Makes `directory` the working directory while the object lives; the
// previous one comes back when it goes.
class WorkingDirectoryChange {
 public:
  explicit WorkingDirectoryChange(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~WorkingDirectoryChange() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkingDirectoryChange(const WorkingDirectoryChange&) = delete;
  WorkingDirectoryChange& operator=(const WorkingDirectoryChange&) = delete;

 private:
  std::filesystem::path previous_;
};

// Names each instance of a table-driven test after its case's `name`.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  return std::string(param.param.name);
}

#endif  // VELDRIN_TESTS_TEST_UTIL_H_
