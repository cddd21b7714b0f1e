#ifndef VELDRIN_SHELL_TERMINAL_LINE_READER_H_
#define VELDRIN_SHELL_TERMINAL_LINE_READER_H_

#include <memory>

#include "shell/line_reader.h"

// Returns a reader for a session at a terminal, when standard input and
// output are both terminals; otherwise null, and the caller reads plain lines.
// Ctrl-C at the prompt drops the line and prompts again, Ctrl-C during a
// command stops a run or a listing at its next instruction, Ctrl-D at an empty
// prompt ends the line and the input. With a line editor built in, lines are
// edited, kept in an in-memory history and completed with Tab after C.
std::unique_ptr<LineReader> NewTerminalLineReader();

#endif  // VELDRIN_SHELL_TERMINAL_LINE_READER_H_
