// veldrin-run: compiles a program file and runs it from the shell.

#include <cstdio>

#include "foundation/standard_output.h"
#include "runner/runner.h"
#include "runner/runner_options.h"

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return kExitOutputFailed;
  RunnerOptions options;
  if (!ParseRunnerArguments(argc, argv, &options, stderr)) return kExitUsage;
  int status = kExitSuccess;
  if (options.help) {
    std::fputs(kRunnerUsage, stdout);
  } else if (options.version) {
    std::fputs("veldrin-run (VELDRIN) " VELDRIN_VERSION "\n", stdout);
  } else {
    status = RunFromShell(options);
  }
  if (!CloseStandardOutput("veldrin-run")) return kExitOutputFailed;
  return status;
}
