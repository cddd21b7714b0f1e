// Reading commands at a terminal: line editing, history and completion
// through the readline-compatible interface of libedit or of GNU readline,
// or the terminal's own line editing when neither is built in; Ctrl-C and
// Ctrl-D either way.

#include "shell/terminal_line_reader.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "machine/cell_machine.h"

namespace {

// Ctrl-C. During a command the machine stops a run or a listing at its next
// instruction; at the prompt the reader drops the line being typed.
extern "C" void RequestInterrupt(int) {
  machine.interruptRequested = 1;
}

// Makes Ctrl-C call RequestInterrupt while it lives, and puts the previous
// handling back after. Calls that Ctrl-C interrupts go on, so that output to
// the terminal is never cut short; the wait for input is WaitForInput's.
class InterruptHandler {
 public:
  InterruptHandler() {
    struct sigaction interrupt = {};
    interrupt.sa_handler = RequestInterrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = SA_RESTART;
    sigaction(SIGINT, &interrupt, &previous_);
  }
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;
  ~InterruptHandler() { sigaction(SIGINT, &previous_, nullptr); }

 private:
  struct sigaction previous_ = {};
};

// Waits until `fd` has input (or its end, or an error, for the read to
// report). Returns false instead once Ctrl-C has been pressed. Ctrl-C stays
// blocked from the check of the flag until ppoll waits, so that one pressed
// in between still ends the wait.
bool WaitForInput(int fd) {
  sigset_t interrupt;
  sigset_t previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &previous);
  bool ready = false;
  while (!machine.interruptRequested) {
    pollfd input = {fd, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &previous) > 0 || errno != EINTR) {
      ready = true;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ready;
}

}  // namespace

#if defined(VELDRIN_LINE_EDITOR_LIBEDIT) || defined(VELDRIN_LINE_EDITOR_READLINE)

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifdef VELDRIN_LINE_EDITOR_LIBEDIT
#include <editline/readline.h>
#else
#include <readline/history.h>
#include <readline/readline.h>
#endif

#include "shell/path_completion.h"

namespace {

// The line editor's source of keys. After a Ctrl-C it returns a line end,
// which makes the editor give back the line; ReadLine drops it.
int ReadKey(FILE* stream) {
  const int fd = fileno(stream);
  for (;;) {
    if (!WaitForInput(fd)) return '\n';
    unsigned char key;
    const ssize_t got = read(fd, &key, 1);
    if (got == 1) return key;
    if (got < 0 && errno == EINTR) continue;
    return EOF;
  }
}

// A copy of `letter` followed by `path`, allocated with malloc: the editor
// frees the completions it is given.
char* Completion(char letter, const std::string& path) {
  char* text = static_cast<char*>(std::malloc(path.size() + 2));
  if (text == nullptr) return nullptr;
  text[0] = letter;
  std::memcpy(text + 1, path.c_str(), path.size() + 1);
  return text;
}

// Tab. The editor hands over the whole line up to the cursor (no character
// breaks it into words, since a path may hold any of them), so the
// completions keep the command letter in front of the path. Only the text
// after C or c is completed.
char** CompleteCommandPath(const char* text, int start, int /*end*/) {
  rl_attempted_completion_over = 1;  // nothing else is completed
  // The path is the rest of the line exactly as typed, so nothing may be
  // appended to a completed name.
  rl_completion_append_character = '\0';
  rl_completion_suppress_append = 1;
  if (start != 0 || (text[0] != 'C' && text[0] != 'c')) return nullptr;

  // No exception may leave this function through the editor's C frames;
  // without memory there is simply nothing to complete.
  try {
    const std::vector<std::string> paths = PathCompletions(text + 1);
    if (paths.empty()) return nullptr;
    // The editor's form: what replaces the text, then each completion, then
    // null.
    const size_t count = paths.size() == 1 ? 0 : paths.size();
    char** completions = static_cast<char**>(std::calloc(count + 2, sizeof(char*)));
    if (completions == nullptr) return nullptr;
    completions[0] = Completion(text[0], CommonPrefix(paths));
    for (size_t i = 0; i < count; ++i)
      completions[i + 1] = Completion(text[0], paths[i]);
    return completions;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

#ifdef VELDRIN_LINE_EDITOR_READLINE
// Lists the completions as a shell does, by their last name alone.
void ShowCompletions(char** completions, int count, int longestPath) {
  std::vector<char*> names;
  try {
    names.assign(completions, completions + count + 1);
    names.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    rl_display_match_list(completions, count, longestPath);
    rl_forced_update_display();
    return;
  }
  int longest = 0;
  for (int i = 1; i <= count; ++i) {
    char* path = names[i] + 1;
    const size_t length = std::strlen(path);
    // A directory's name keeps its '/'.
    for (size_t k = length > 1 ? length - 1 : 0; k > 0; --k) {
      if (path[k - 1] == '/') {
        path += k;
        break;
      }
    }
    names[i] = path;
    longest = std::max(longest, static_cast<int>(std::strlen(path)));
  }
  rl_display_match_list(names.data(), count, longest);
  rl_forced_update_display();
}
#endif

// Whether the editor itself moves to a fresh line when the input ends: GNU
// readline does while bracketed paste is on.
bool EditorEndedTheLine() {
#ifdef VELDRIN_LINE_EDITOR_READLINE
  const char* paste = rl_variable_value("enable-bracketed-paste");
  return paste != nullptr && std::strcmp(paste, "on") == 0;
#else
  return false;
#endif
}

// No character ends a word for completion: the path after the command letter
// may hold blanks and punctuation, and the completer takes the whole line.
constexpr char kNoWordBreaks[] = "";

class TerminalLineReader : public LineReader {
 public:
  TerminalLineReader() {
    rl_readline_name = "veldrin";
    // The editor's own signal handling would keep the line on Ctrl-C.
    rl_catch_signals = 0;
    rl_getc_function = ReadKey;
    rl_attempted_completion_function = CompleteCommandPath;
    rl_basic_word_break_characters = kNoWordBreaks;
    rl_completer_word_break_characters = const_cast<char*>(kNoWordBreaks);
#ifdef VELDRIN_LINE_EDITOR_READLINE
    rl_completion_display_matches_hook = ShowCompletions;
    // Pasted commands run one per line, as typed or piped ones do (an
    // inputrc may still turn bracketed paste on).
    rl_variable_bind("enable-bracketed-paste", "off");
#endif
    // History stays in memory for the session; nothing is written to disk.
    using_history();
  }

  ~TerminalLineReader() override {
    clear_history();
  }

  bool ReadLine(const char* prompt, char* line) override {
    std::fflush(stdout);
    for (;;) {
      // A Ctrl-C during the last command has been dealt with.
      machine.interruptRequested = 0;
      char* read = readline(prompt);
      if (read == nullptr) {
        // Ctrl-D at an empty line ends the monitor as Q does, on a line of
        // its own so that the shell's prompt starts at the margin.
        if (!EditorEndedTheLine()) std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
      }
      if (machine.interruptRequested) {
        std::free(read);  // Ctrl-C: the line is dropped, a fresh prompt shown
        continue;
      }
      size_t length = std::strlen(read);
      if (length > kCommandLineSize - 1) length = kCommandLineSize - 1;
      std::memcpy(line, read, length);
      line[length] = '\0';
      if (line[0] != '\0') add_history(line);
      std::free(read);
      return true;
    }
  }

 private:
  InterruptHandler interrupt_;
};

}  // namespace

#else

namespace {

// Without a line editor the terminal edits the line itself; the reader adds
// Ctrl-C and Ctrl-D.
class TerminalLineReader : public LineReader {
 public:
  bool ReadLine(const char* prompt, char* line) override {
    for (;;) {
      machine.interruptRequested = 0;
      std::fputs(prompt, stdout);
      std::fflush(stdout);
      if (!WaitForInput(STDIN_FILENO)) {
        // Ctrl-C: the terminal has dropped the line and shown "^C".
        std::fputc('\n', stdout);
        continue;
      }
      // The terminal gives whole lines, so the reader takes one at once.
      if (lines_.ReadLine("", line)) return true;
      // Ctrl-D at an empty line: the shell's prompt starts at the margin.
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return false;
    }
  }

 private:
  InterruptHandler interrupt_;
  StreamLineReader lines_{stdin};
};

}  // namespace

#endif  // a line editor

std::unique_ptr<LineReader> NewTerminalLineReader() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  return std::make_unique<TerminalLineReader>();
}
