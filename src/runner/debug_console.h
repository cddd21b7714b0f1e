#ifndef VELDRIN_RUNNER_DEBUG_CONSOLE_H_
#define VELDRIN_RUNNER_DEBUG_CONSOLE_H_

#include <cstdio>

#include "assembler/compile.h"
#include "shell/line_reader.h"

// The prompt of the terminal debugger.
inline constexpr const char kDebugPrompt[] = "(veldrin) ";

// The terminal debugger: compiles the program that `request` names (its
// diagnostics written as the request says) and reads debugger commands from
// `reader` until "quit" or the end of the input. The dialogue and the bytes
// the program writes, as it writes them, go to `out`. Returns 1 when the
// compile failed; else the exit status of the last run if it ended (0 at
// rest, 2 after an execution error), or 0.
int RunDebugConsole(const CompileRequest& request, LineReader& reader, FILE* out);

#endif  // VELDRIN_RUNNER_DEBUG_CONSOLE_H_
