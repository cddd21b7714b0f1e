#ifndef VELDRIN_RUNNER_RUNNER_OPTIONS_H_
#define VELDRIN_RUNNER_RUNNER_OPTIONS_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "machine/cell_machine.h"

// Exit statuses of veldrin-run.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitCompileFailed = 1,
  kExitRunFailed = 2,
  kExitUsage = 64,
  kExitOutputFailed = 74,
};

// One -D or -U, applied to the environment in the order given.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;  // none: remove the variable
};

// How the compile's diagnostics are written on standard error.
enum class DiagnosticsFormat { kText, kSarif };

// What the command line asks for.
struct RunnerOptions {
  std::string file;  // "-" for standard input
  // The program's input: --input FILE ("-" for standard input); none:
  // standard input, or an empty input when the program is read from there.
  std::optional<std::string> input;
  // -I DIR, in the order given: searched for includes after the working
  // directory.
  std::vector<std::string> includeDirectories;
  // --test DIR: the directory of programs to check, instead of FILE.
  std::optional<std::string> testDirectory;
  std::vector<EnvironmentChange> environment;
  bool trace = false;
  bool list = false;
  // With `list`: each statement's source line above its cells.
  bool source = false;
  // Runs the terminal debugger instead of the program.
  bool debug = false;
  bool dump = false;
  int32_t dumpFrom = 0;
  int32_t dumpSize = 0;
  int64_t maxSteps = CellMachine::kNoStepLimit;
  bool help = false;
  bool version = false;
  DiagnosticsFormat diagnosticsFormat = DiagnosticsFormat::kText;
  // The text diagnostics count the column of FILE:LINE:COLUMN in characters
  // rather than bytes.
  bool characterColumns = false;
};

// The text that --help prints.
extern const char kRunnerUsage[];

// Reads argv[1] to argv[argc - 1] into `options`. Options and the
// one FILE may come in any order; "--" ends the options. --help and --version
// end the reading where they stand, and no FILE is needed then; --test DIR
// takes the place of FILE and goes with -D, -U, -I and --max-steps only. Returns false
// for bad usage, after printing "veldrin-run: <reason>" and a line pointing
// to --help on `errors`.
bool ParseRunnerArguments(int argc, const char* const* argv, RunnerOptions* options, FILE* errors);

#endif  // VELDRIN_RUNNER_RUNNER_OPTIONS_H_
