// Helpers that tests of every subsystem share.

#ifndef VELDRIN_TESTS_TEST_UTIL_H_
#define VELDRIN_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// `piece` written `times` times in a row.
inline std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in `directory`, sorted, so that a test sees any file left over.
inline std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Names each instance of a table-driven test after its case's `name`.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  return std::string(param.param.name);
}

#endif  // VELDRIN_TESTS_TEST_UTIL_H_
