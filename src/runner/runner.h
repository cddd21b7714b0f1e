#ifndef VELDRIN_RUNNER_RUNNER_H_
#define VELDRIN_RUNNER_RUNNER_H_

#include "runner/runner_options.h"

// Carries out what `options` ask for (help and version aside): applies the
// -D and -U changes to the environment, compiles the file (standard input for
// "-") into `machine`, then lists it or runs it once from cell 0 and dumps
// the cells asked for. Program bytes, the listing and the dump go to standard
// output; compile diagnostics, execution messages and the trace to standard
// error. Returns the exit status.
int RunFromShell(const RunnerOptions& options);

#endif  // VELDRIN_RUNNER_RUNNER_H_
