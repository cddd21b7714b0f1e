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

#endif  // VELDRIN_TESTS_CAPTURE_H_
