#ifndef VELDRIN_SHELL_MONITOR_H_
#define VELDRIN_SHELL_MONITOR_H_

#include "assembler/compile.h"
#include "shell/line_reader.h"

// What the command loop shows before it waits for each command line.
inline constexpr char kMonitorPrompt[] = ":) ";

// Prints the banner and sets the trace off and `ip` to 0, as the command loop
// does before its first prompt.
void StartMonitor();

// The compile command on `path`: compiles it into the machine with the
// console messages on standard output and the diagnostics on standard error
// (coloured on a terminal that shows colour), then prints "Code uses N cells"
// when it succeeded. Returns the compile's result, with the debug map when
// `debugMap` is set.
CompileResult CompileCommand(const char* path, bool debugMap = false);

// Carries out one command line against the machine, printing what the command
// prints. Returns false for a quit command, true otherwise.
bool ExecuteCommand(const char* line);

// The command loop: prints the banner, then prompts for and carries out one
// command per line until a quit command, the end of the input or a failure
// of standard output. Returns the exit status, 0.
int RunMonitor(LineReader& reader);

#endif  // VELDRIN_SHELL_MONITOR_H_
