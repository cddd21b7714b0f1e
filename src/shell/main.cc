#include <cstdio>
#include <memory>

#include "shell/line_reader.h"
#include "shell/monitor.h"

int main() {
  // Output is buffered in full; the reader flushes it before each wait.
  static char outputBuffer[1 << 16];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

  std::unique_ptr<LineReader> terminal(NewTerminalLineReader());
  StreamLineReader plain(stdin);
  return RunMonitor(terminal ? *terminal : plain);
}
