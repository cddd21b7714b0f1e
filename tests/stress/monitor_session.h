// Runs of the built monitor in a scratch directory, for the tests that need a
// whole process: its exit status, both output streams and its peak memory.

#ifndef VELDRIN_TESTS_STRESS_MONITOR_SESSION_H_
#define VELDRIN_TESTS_STRESS_MONITOR_SESSION_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

// The monitor under test, set by main from the command line.
extern std::string monitorPath;

inline constexpr std::string_view kBanner = "Welcome to VELDRIN, Version 1.1\nType ? for help\n";
inline constexpr std::string_view kPrompt = ":) ";
inline constexpr int kCapacity = 131072;

// What the monitor printed for a session whose commands each printed one of
// `outputs`, the input ending after the last command.
inline std::string Transcript(std::initializer_list<std::string_view> outputs) {
  std::string text(kBanner);
  for (std::string_view output : outputs) {
    text += kPrompt;
    text += output;
  }
  text += kPrompt;
  return text;
}

struct Session {
  int status = -1;    // the exit status, or -1 when the monitor did not exit
  int signal = 0;     // the signal that ended it, if one did
  std::string out;    // standard output
  std::string err;    // standard error
  long maxRssKb = 0;  // peak resident memory
};

// A scratch directory for one test, removed with everything in it.
class StressTest : public testing::Test {
 protected:
  // Runs in the monitor's process before it starts: may close descriptors,
  // set limits or signal dispositions.
  using Setup = std::function<void()>;

  void SetUp() override {
    ASSERT_FALSE(monitorPath.empty()) << "usage: stress_tests [gtest flags] MONITOR";
    ASSERT_FALSE(dir_.empty());
  }

  void Write(const std::string& name, std::string_view content) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << name;
  }

  // Starts the monitor in the scratch directory with `commands` as its input
  // and its output streams in files named after `name`. A monitor that runs
  // for more than `seconds` is killed.
  pid_t Start(std::string_view commands, const std::string& name = "session",
              const Setup& setup = nullptr, const char* asanOptions = nullptr,
              unsigned seconds = 240) {
    Write(name + ".in", commands);
    const std::string input = dir_ / (name + ".in");
    const std::string output = dir_ / (name + ".out");
    const std::string errors = dir_ / (name + ".err");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int in = open(input.c_str(), O_RDONLY);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
          chdir(dir_.c_str()) != 0) {
        _exit(127);
      }
      close(in);
      close(out);
      close(err);
      if (asanOptions != nullptr) setenv("ASAN_OPTIONS", asanOptions, 1);
      alarm(seconds);
      if (setup) setup();
      std::vector<char*> arguments;
      for (std::string& word : wrapper_)
        arguments.push_back(word.data());
      arguments.push_back(monitorPath.data());
      arguments.push_back(nullptr);
      execvp(arguments[0], arguments.data());
      _exit(127);
    }
    return child;
  }

  // Waits for a monitor that Start started.
  Session Finish(pid_t child, const std::string& name = "session") {
    Session session;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return session;
    if (WIFEXITED(status)) session.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) session.signal = WTERMSIG(status);
    session.maxRssKb = usage.ru_maxrss;
    session.out = ReadFile(dir_ / (name + ".out"));
    session.err = ReadFile(dir_ / (name + ".err"));
    return session;
  }

  // Runs the monitor to its end.
  Session Run(std::string_view commands, const char* asanOptions = nullptr,
              const Setup& setup = nullptr) {
    return Finish(Start(commands, "session", setup, asanOptions));
  }

  ScratchDirectory scratch_{"veldrin-stress"};
  const std::filesystem::path dir_ = scratch_.path();
  // A command that runs the monitor (strace and its options), if any.
  std::vector<std::string> wrapper_;
};

// True in a build with AddressSanitizer, whose shadow memory rules out
// limits on the address space.
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

#endif  // VELDRIN_TESTS_STRESS_MONITOR_SESSION_H_
