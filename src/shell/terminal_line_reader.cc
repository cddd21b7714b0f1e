// Line editing and history for interactive sessions, through the
// readline-compatible interface of libedit or of GNU readline.

#include "shell/terminal_line_reader.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#if defined(VELDRIN_LINE_EDITOR_LIBEDIT) || defined(VELDRIN_LINE_EDITOR_READLINE)
#ifdef VELDRIN_LINE_EDITOR_LIBEDIT
#include <editline/readline.h>
#else
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace {

class TerminalLineReader : public LineReader {
 public:
  TerminalLineReader() {
    // History stays in memory for the session; nothing is written to disk.
    using_history();
  }
  ~TerminalLineReader() override { clear_history(); }

  bool ReadLine(const char* prompt, char* line) override {
    std::fflush(stdout);
    char* read = readline(prompt);
    if (read == nullptr) return false;
    size_t length = std::strlen(read);
    if (length > kCommandLineSize - 1) length = kCommandLineSize - 1;
    std::memcpy(line, read, length);
    line[length] = '\0';
    if (line[0] != '\0') add_history(line);
    std::free(read);
    return true;
  }
};

}  // namespace

std::unique_ptr<LineReader> NewTerminalLineReader() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  return std::make_unique<TerminalLineReader>();
}

#else

std::unique_ptr<LineReader> NewTerminalLineReader() {
  return nullptr;
}

#endif
