#include <cstdio>
#include <memory>

#include "foundation/standard_output.h"
#include "shell/line_reader.h"
#include "shell/monitor.h"
#include "shell/terminal_line_reader.h"

int main() {
  // Before anything opens a file: a closed standard descriptor would be
  // given to it, and the console output written into it.
  if (!OpenClosedStandardDescriptors()) return 1;
  // Output is buffered in full; the reader flushes it before each wait.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  const std::unique_ptr<LineReader> terminal = NewTerminalLineReader();
  StreamLineReader plain(stdin);
  const int status = RunMonitor(terminal ? *terminal : plain);
  // A session whose output did not all arrive does not end in success.
  return CloseStandardOutput("veldrin") ? status : 1;
}
