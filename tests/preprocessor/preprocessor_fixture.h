// The fixture of the preprocessor tests: whole runs over files in a private
// directory, comparing the intermediate file's exact bytes and what was
// printed.

#ifndef VELDRIN_TESTS_PREPROCESSOR_PREPROCESSOR_FIXTURE_H_
#define VELDRIN_TESTS_PREPROCESSOR_PREPROCESSOR_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "preprocessor/preprocessor.h"
#include "test_util.h"

// Environment variables that the conditions of these tests name. Every test
// starts with all of them unset.
constexpr const char* kVariables[] = {"PP_X", "PP_Y", "PP_A", "PP_B"};

using Files = std::vector<std::pair<std::string, std::string>>;
using Environment = std::vector<std::pair<const char*, const char*>>;

// One whole run: the files it needs besides the source, the environment
// (a null value unsets), the source text and what must come out.
struct RunCase {
  const char* what;
  std::string source;
  std::string intermediate;
  std::string printed = "";
  bool result = true;
  Files files = {};
  Environment environment = {};
};

struct Outcome {
  bool result = false;
  std::string printed;
  std::string intermediate;
};

// Runs each test in a fresh temporary directory, which is also the working
// directory (include paths are relative to it), and restores the environment
// variables that the test changed.
class ScratchTest : public testing::Test {
 protected:
  void SetUp() override {
    previousDirectory_ = std::filesystem::current_path();
    ASSERT_FALSE(scratch_.path().empty());
    std::filesystem::current_path(scratch_.path());
    for (const char* name : kVariables)
      SetEnv(name, nullptr);
  }

  void TearDown() override {
    for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
    std::filesystem::current_path(previousDirectory_);
  }

  // Sets (or, with a null value, unsets) a variable for this test only.
  void SetEnv(const char* name, const char* value) {
    bool saved = false;
    for (const auto& entry : savedEnvironment_)
      saved = saved || entry.first == name;
    if (!saved) {
      const char* old = std::getenv(name);
      savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

  void Write(const std::string& name, const std::string& content) {
    const std::filesystem::path path(name);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << name;
  }

  static std::string Read(const std::string& name) { return ReadFile(name); }

  static Outcome RunOn(Preprocessor& preprocessor, const char* source, const char* output) {
    Outcome outcome;
    outcome.printed =
        CaptureOutput([&] { outcome.result = preprocessor.Preprocess(source, output); });
    outcome.intermediate = Read(output);
    return outcome;
  }

  // Preprocesses `source`, written to prog.asm, with a new preprocessor.
  Outcome Run(const std::string& source) {
    Write("prog.asm", source);
    Preprocessor preprocessor;
    return RunOn(preprocessor, "prog.asm", "prog.asm,opp");
  }

  void Check(const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
      SCOPED_TRACE(c.what);
      for (const auto& [name, content] : c.files)
        Write(name, content);
      for (const auto& [name, value] : c.environment)
        SetEnv(name, value);
      const Outcome outcome = Run(c.source);
      EXPECT_EQ(outcome.intermediate, c.intermediate);
      EXPECT_EQ(outcome.printed, c.printed);
      EXPECT_EQ(outcome.result, c.result);
      for (const char* name : kVariables)
        SetEnv(name, nullptr);
    }
  }

 private:
  ScratchDirectory scratch_{"veldrin-pp"};
  std::filesystem::path previousDirectory_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

using PreprocessorTest = ScratchTest;
using IncludeTest = ScratchTest;
using ConditionTest = ScratchTest;
using MacroTest = ScratchTest;

#endif  // VELDRIN_TESTS_PREPROCESSOR_PREPROCESSOR_FIXTURE_H_
