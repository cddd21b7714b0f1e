#include "runner/runner.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "assembler/assembler.h"
#include "machine/cell_machine.h"
#include "runner/stdin_source.h"
#include "runner/tracked_stream.h"

namespace {

void ApplyEnvironment(const RunnerOptions& options) {
  for (const EnvironmentChange& change : options.environment) {
    if (change.value) {
      setenv(change.name.c_str(), change.value->c_str(), 1);
    } else {
      unsetenv(change.name.c_str());
    }
  }
}

// Compiles `path` into the machine; returns the number of cells, or -1 when
// the compile failed. The compile's console messages go to standard error.
int32_t Compile(const char* path) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  if (saved >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  Assembler assembler;
  const bool compiled = assembler.CompileFile(path) && assembler.Resolve();
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  return compiled ? assembler.cellCount : -1;
}

}  // namespace

int RunFromShell(const RunnerOptions& options) {
  ApplyEnvironment(options);

  StdinSource stdinSource;
  const bool fromStdin = options.file == "-";
  if (fromStdin && !stdinSource.Create(stdin, stderr)) return kExitCompileFailed;
  const int32_t cellCount = Compile(fromStdin ? stdinSource.path().c_str() : options.file.c_str());
  // The copy of standard input is not needed past the compile.
  stdinSource.Remove();
  if (cellCount < 0) return kExitCompileFailed;

  // The machine writes into two tracked streams: the program's bytes are
  // buffered, messages are passed on at once, after the bytes written before
  // them.
  TrackedStream output(stdout, nullptr, true);
  TrackedStream messages(stderr, output.file(), false);
  if (output.file() == nullptr || messages.file() == nullptr) {
    std::fputs("veldrin-run: cannot set up the output streams\n", stderr);
    return kExitRunFailed;
  }
  machine.output = output.file();
  machine.messages = messages.file();
  machine.debugMode = options.trace;
  machine.stepLimit = options.maxSteps;

  int status = kExitSuccess;
  if (options.list) {
    machine.messages = output.file();
    machine.List(0, cellCount);
  } else if (!machine.RunToRest()) {
    status = kExitRunFailed;
  }
  messages.EndLine();
  if (options.dump) {
    // The dump starts on a line of its own.
    output.EndLine();
    machine.messages = output.file();
    machine.Dump(options.dumpFrom, options.dumpSize);
  }
  machine.output = stdout;
  machine.messages = stdout;
  messages.Close();
  if (!output.Close()) status = kExitOutputFailed;
  return status;
}
