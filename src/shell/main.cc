#include <cstdio>
#include <memory>

#include "shell/line_reader.h"
#include "shell/monitor.h"
#include "shell/terminal_line_reader.h"

int main() {
  // Output is buffered in full; the reader flushes it before each wait.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  const std::unique_ptr<LineReader> terminal = NewTerminalLineReader();
  StreamLineReader plain(stdin);
  return RunMonitor(terminal ? *terminal : plain);
}
