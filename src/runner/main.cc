// veldrin-run: compiles a program file and runs it from the shell.

#include <cstdio>
#include <new>

#include "foundation/standard_output.h"
#include "runner/runner.h"
#include "runner/runner_options.h"

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return kExitOutputFailed;
  int status = kExitSuccess;
  try {
    RunnerOptions options;
    if (!ParseRunnerArguments(argc, argv, &options, stderr)) return kExitUsage;
    if (options.help) {
      std::fputs(kRunnerUsage, stdout);
    } else if (options.version) {
      std::fputs("veldrin-run (VELDRIN) " VELDRIN_VERSION "\n", stdout);
    } else {
      status = RunFromShell(options);
    }
  } catch (const std::bad_alloc&) {
    // The compile's own operations report their memory failures; this is for
    // what the runner allocates around the compile (the arguments, the names,
    // the copy of standard input), which comes before any program runs. The
    // copy's scratch directory is removed on the way here.
    std::fputs("veldrin-run: out of memory\n", stderr);
    status = kExitCompileFailed;
  }
  if (!CloseStandardOutput("veldrin-run")) return kExitOutputFailed;
  return status;
}
