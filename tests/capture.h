#ifndef VELDRIN_TESTS_CAPTURE_H_
#define VELDRIN_TESTS_CAPTURE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Runs `action` and returns everything it wrote to standard output.
template <typename Action>
std::string CaptureOutput(Action action) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Flushes `file`, a scratch stream opened for update, and returns all it holds.
inline std::string ReadBack(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string contents;
  for (int c; (c = std::getc(file)) != EOF;)
    contents += static_cast<char>(c);
  return contents;
}

#endif  // VELDRIN_TESTS_CAPTURE_H_
