#ifndef VELDRIN_SHELL_TERMINAL_LINE_READER_H_
#define VELDRIN_SHELL_TERMINAL_LINE_READER_H_

#include <memory>

#include "shell/line_reader.h"

// Returns a reader with line editing and history when standard input and
// output are both terminals and the monitor was built with a line editor;
// otherwise null, and the caller reads plain lines.
std::unique_ptr<LineReader> NewTerminalLineReader();

#endif  // VELDRIN_SHELL_TERMINAL_LINE_READER_H_
