#ifndef VELDRIN_RUNNER_PROGRAM_TESTS_H_
#define VELDRIN_RUNNER_PROGRAM_TESTS_H_

#include <string>
#include <string_view>

#include "runner/runner_options.h"

// Checks the programs of the directory `options.testDirectory`: runs every
// NAME.asm there, in separate veldrin-run processes, as many at a time as
// the machine has cores, each with NAME.in as its input (an empty input
// without one) and the -I directories and --max-steps of `options`. A
// program passes when its standard output is the bytes of NAME.out and its
// exit status the number in NAME.status (0 without one). Prints, in the
// order of the names, each failure with its reason and a unified diff of the
// output or the program's messages, then "N passed, M failed". Returns 0
// when every program passed, else 1.
int RunProgramTests(const RunnerOptions& options);

// A unified diff of the lines of `expected` and `actual` with three lines of
// context, under the headers "--- expectedName" and "+++ actualName"; a
// last line without a line end is marked as diff marks it. Empty when the
// two are equal.
std::string UnifiedDiff(std::string_view expected, std::string_view actual,
                        std::string_view expectedName, std::string_view actualName);

#endif  // VELDRIN_RUNNER_PROGRAM_TESTS_H_
